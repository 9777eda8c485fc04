// TRIBBS.SYS (TriBBS).
#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

namespace {

void read_tribbs()
{
    DoorSession& s = door_session;
    s.local_mode = false;
    s.security_level = 0;
    const DropFileLines lines = read_drop_file(tribbs_type.file_name, "Opening TRIBBS.SYS", "Cannot open TRIBBS.SYS", 14);
    const SplitName name = split_name(ascii_upper(lines[2]));
    s.caller_first_name = name.first;
    s.caller_last_name = name.rest;
    s.graphics_mode = lines[6] == "Y" ? 3 : 1;
    s.minutes_allowed = saturated_number<std::int16_t>(lines[7]);
    s.node_number = saturated_number<std::uint8_t>(lines[11]);
    s.com_port = saturated_number<std::uint8_t>(lines[12]);
    if (s.com_port == 0)
        s.local_mode = true;
    s.caller_baud = saturated_number<std::int32_t>(lines[13]);
    if (s.caller_baud == 0)
        s.local_mode = true;
    // Line 14 is the locked port rate, and it is what the door programs.
    s.caller_baud = saturated_number<std::int32_t>(lines[14]);
    s.locked_baud = s.caller_baud;
    if (s.caller_baud == 0)
        s.local_mode = true;
}

} // namespace

const DropFileType tribbs_type {14, "TRIBBS", "TRIBBS.SYS", read_tribbs};
