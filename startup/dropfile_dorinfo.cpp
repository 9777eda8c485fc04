// DORINFO<n>.DEF (QuickBBS, RemoteAccess, RBBS-PC and many others).
#include <string>

#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

namespace {

// One leading space and all trailing spaces removed.
std::string_view trim_number(std::string_view text)
{
    if (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Line 5, upper-cased: the text before " BAUD" ("2400 BAUD,N,8,1" -> "2400").
std::string speed_part(const std::string& line)
{
    const std::size_t baud = line.find("BAUD");
    std::string part = baud == std::string::npos || baud == 0 ? std::string() : line.substr(0, baud - 1);
    if (!part.empty() && part.front() == ' ')
        part.erase(0, 1);
    return part;
}

void read_dorinfo(std::uint8_t node)
{
    DoorSession& s = door_session;
    const std::string file_name = "DORINFO" + node_suffix(node) + ".DEF";
    s.line.local_mode = false;
    const DropFileLines lines = read_drop_file(file_name, "", "Can't open " + file_name, 12);

    const Text& port_line = lines[4];
    s.line.com_port = saturated_number<std::uint8_t>(port_line.size() >= 4 ? port_line.view().substr(3, 1) : std::string_view());
    if (s.line.com_port == 0)
        s.line.local_mode = true;

    const std::string speed = speed_part(ascii_upper(lines[5]));
    s.line.caller_baud = saturated_number<std::int32_t>(speed);
    if (speed == "LOCA" || speed == "LOCAL" || s.line.caller_baud == 0)
        s.line.local_mode = true;

    set_caller_names(lines[7], lines[8]);
    const int graphics_value = saturated_number<std::uint8_t>(trim_number(lines[10]));
    s.caller.graphics_mode = saturate<std::uint8_t>(graphics_value + 1 + (s.caller.dorinfo_one_is_color ? 1 : 0));
    s.caller.security_level = saturated_number<std::int16_t>(trim_number(lines[11]));
    s.caller.minutes_allowed = saturated_number<std::int16_t>(trim_number(lines[12]));
}

void read_quick()
{
    door_session.caller.dorinfo_one_is_color = true;
    read_dorinfo(door_session.caller.node_number);
}

void read_rbbs() { read_dorinfo(door_session.caller.node_number); }

void read_dorinfo1()
{
    door_session.caller.dorinfo_one_is_color = true;
    read_dorinfo(1);
}

} // namespace

const DropFileType quick_type {3, "QUICK", "DORINFOn.DEF", read_quick};
const DropFileType rbbs_type {7, "RBBS", "DORINFOn.DEF", read_rbbs};
const DropFileType dorinfo1_type {9, "DORINFO1", "DORINFO1.DEF", read_dorinfo1};
