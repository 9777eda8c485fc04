// DOOR.SYS (the common drop file of most BBS packages).
#include <algorithm>
#include <string>

#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

namespace {

// Line 1 without its first three characters and its fifth: "COM1:" -> "1".
std::string port_digits(std::string_view line)
{
    std::string port(line.substr(std::min<std::size_t>(3, line.size())));
    if (port.size() > 1)
        port.erase(1, 1);
    return port;
}

void read_door_sys()
{
    DoorSession& s = door_session;
    const DropFileLines lines = read_drop_file(door_sys_type.file_name, "Opening \"DOOR.SYS\".", "Cannot load DOOR.SYS", 20);
    s.line.com_port = saturated_number<std::uint8_t>(port_digits(lines[1]));
    s.line.local_mode = s.line.com_port == 0;
    s.line.caller_baud = saturated_number<std::int32_t>(lines[5]);
    set_caller_name(ascii_upper(lines[10]));
    s.caller.security_level = saturated_number<std::int16_t>(lines[15]);
    s.caller.minutes_allowed = saturated_number<std::int16_t>(lines[19]);
    s.caller.graphics_mode = lines[20] == "GR" ? 3 : lines[20] == "RIP" ? 5 : 1;
}

} // namespace

const DropFileType door_sys_type {11, "DOORSYS", "DOOR.SYS", read_door_sys};
