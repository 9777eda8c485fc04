// TRIBBS.SYS (TriBBS).
#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

namespace {

void read_tribbs()
{
    DoorSession& s = door_session;
    s.line.local_mode = false;
    s.caller.security_level = 0;
    const DropFileLines lines = read_drop_file(tribbs_type.file_name, "Opening TRIBBS.SYS", "Cannot open TRIBBS.SYS", 14);
    set_caller_name(ascii_upper(lines[2]));
    s.caller.graphics_mode = lines[6] == "Y" ? 3 : 1;
    s.caller.minutes_allowed = saturated_number<std::int16_t>(lines[7]);
    s.caller.node_number = saturated_number<std::uint8_t>(lines[11]);
    s.line.com_port = saturated_number<std::uint8_t>(lines[12]);
    if (s.line.com_port == 0)
        s.line.local_mode = true;
    s.line.caller_baud = saturated_number<std::int32_t>(lines[13]);
    if (s.line.caller_baud == 0)
        s.line.local_mode = true;
    // Line 14 is the locked port rate, and it is what the door programs.
    s.line.caller_baud = saturated_number<std::int32_t>(lines[14]);
    s.line.locked_baud = s.line.caller_baud;
    if (s.line.caller_baud == 0)
        s.line.local_mode = true;
}

} // namespace

const DropFileType tribbs_type {14, "TRIBBS", "TRIBBS.SYS", read_tribbs};
