// info.bbs (Phoenix).
#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

namespace {

void read_info_bbs()
{
    DoorSession& s = door_session;
    const DropFileLines lines = read_drop_file(phoenix_type.file_name, "Opening file \"info.bbs\"", "Error in opening \"info.bbs\"", 9);
    set_caller_name(lines[1]);
    // Read whole: as a 16-bit number 38400 and 57600 would turn negative.
    s.line.caller_baud = saturated_number<std::int32_t>(lines[2]);
    s.line.com_port = saturated_number<std::uint8_t>(lines[3]);
    s.caller.security_level = saturated_number<std::int16_t>(lines[4]);
    s.line.local_mode = ascii_upper(lines[5]) == "TRUE";
    s.caller.minutes_allowed = saturated_number<std::int16_t>(lines[7]);
    s.caller.graphics_mode = lines[8] == "TRUE" ? 3 : 1;
}

} // namespace

const DropFileType phoenix_type {8, "PHOENIX", "info.bbs", read_info_bbs};
