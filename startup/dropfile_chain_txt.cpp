// chain.txt (WWIV).
#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

namespace {

// Line 16: seconds left with a fraction ("   2259.58").  The fraction is cut
// off; as a 16-bit unsigned number, more gives 65535 seconds, a negative 0.
std::uint16_t seconds_left(std::string_view line)
{
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    line = line.substr(0, line.find('.'));
    while (!line.empty() && line.back() == ' ')
        line.remove_suffix(1);
    return saturated_number<std::uint16_t>(line);
}

void read_chain_txt()
{
    DoorSession& s = door_session;
    const DropFileLines lines = read_drop_file(wwiv_type.file_name, "Opening file \"Chain.txt\"", "Error in opening \"Chain.txt\"", 23);
    set_caller_name(lines[2]);
    s.caller.security_level = saturated_number<std::int16_t>(lines[11]);
    s.caller.graphics_mode = lines[14] == "0" ? 1 : 3;
    s.line.local_mode = lines[15] == "0";
    s.caller.minutes_allowed = static_cast<std::int16_t>(seconds_left(lines[16]) / 60);
    s.line.caller_baud = saturated_number<std::int32_t>(lines[20]);
    s.line.com_port = saturated_number<std::uint8_t>(lines[21]);
    s.caller.bbs_name = lines[22];
    const SplitName sysop = split_name(lines[23]);
    s.caller.sysop_first_name = sysop.first;
    s.caller.sysop_last_name = sysop.rest;
}

} // namespace

const DropFileType wwiv_type {5, "WWIV", "chain.txt", read_chain_txt};
