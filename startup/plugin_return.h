// The hand-off record out.inf: written when a caller starts a plug-in, and
// taken up at a later start only by the same node for the same caller while
// the minutes it carries last; any other start removes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/text.h"
#include "session/door_session.h"

inline constexpr std::string_view plugin_return_file_name = "out.inf";

// What out.inf holds.  Lines 1 to 9 are what plug-ins read as a drop file;
// lines 10 to 12 name the run that wrote it (node, drop-file kind, drop-file
// directory), after the nine so that readers of nine lines never see them.
struct PluginReturnRecord {
    std::uint8_t com_port = 0;
    std::int32_t caller_baud = 0;
    std::int16_t minutes = 0;
    BoundedText<30> caller_first_name;
    BoundedText<30> caller_last_name;
    BoundedText<71> bbs_name;
    BoundedText<31> sysop_first_name;
    BoundedText<31> sysop_last_name;
    std::uint8_t graphics_mode = 0;
    bool names_its_run = false; // lines 10 to 12 are there
    std::uint8_t node_number = 0;
    std::uint8_t drop_file_kind = 0;
    Text drop_file_dir;
};

// The twelve lines of out.inf for the session with the minutes left.  A
// local session hands off port 0: the next run takes any other port as a
// caller's line, and would end at once for want of carrier.
std::vector<std::string> plugin_return_lines(const DoorSession& session, std::int16_t minutes);

// The record the lines give (missing lines read as empty); numbers are read
// as drop-file numbers, names upper-cased.
PluginReturnRecord parse_plugin_return(const std::vector<Text>& lines);

enum class PluginReturnVerdict {
    resume,    // this run's own hand-off: the session goes on from it
    other_run, // another node, another drop file or another caller
    stale,     // older than the minutes it carries
};

// Whether the starting run (its caller fields already filled from its own
// drop file, names upper-cased) takes up a record written age_seconds ago.
PluginReturnVerdict judge_plugin_return(const PluginReturnRecord& record, const DoorSession& run,
                                        std::int64_t age_seconds);

// Reads out.inf, takes it up when it is this run's own (the caller fields
// and "Returning from plugin"; the line stays the drop file's when the drop
// file hands one over) or says on the local console why not, and removes
// it either way.  returning_from_plugin tells afterwards whether
// the session resumed.
void take_up_plugin_return();
