// JUMPER.DAT (2AM BBS).
#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

namespace {

void read_jumper()
{
    DoorSession& s = door_session;
    s.line.local_mode = false;
    s.caller.security_level = 0;
    const DropFileLines lines = read_drop_file(jumper_type.file_name, "Opening JUMPER.DAT", "Cannot open JUMPER.DAT", 16);
    set_caller_names(lines[5], lines[6]);
    s.caller.minutes_allowed = saturated_number<std::int16_t>(lines[8]);
    s.line.com_port = saturated_number<std::uint8_t>(lines[9]);
    if (s.line.com_port == 0)
        s.line.local_mode = true;
    s.line.caller_baud = saturated_number<std::int32_t>(lines[10]);
    if (s.line.caller_baud == 0)
        s.line.local_mode = true;
    s.caller.graphics_mode = 1;
    if (lines[15] == "TRUE" && lines[16] == "FALSE")
        s.caller.graphics_mode = 2;
    if (lines[16] == "TRUE")
        s.caller.graphics_mode = 3;
}

} // namespace

const DropFileType jumper_type {13, "2AM", "JUMPER.DAT", read_jumper};
