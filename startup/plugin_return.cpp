// The hand-off record out.inf: its lines, and taking it up or removing it
// at start-up.  Everything here uses the local console only; the serial
// line is not open yet.
#include "startup/plugin_return.h"

#include "platform/dos/dos.h"
#include "session/console.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

namespace {

constexpr std::size_t plugin_return_line_count = 12;
constexpr std::size_t plugin_return_record_lines = 9;

// Lines 1 to 12 of the file, as many as there are.
bool read_plugin_return_lines(std::vector<Text>& lines)
{
    TextFile file;
    if (text_open_read(file, plugin_return_file_name) != dos_ok)
        return false;
    Text line;
    while (lines.size() < plugin_return_line_count && !text_eof(file) && text_read_line(file, line) == dos_ok)
        lines.push_back(line);
    text_close(file);
    return true;
}

// The caller, the minutes and the names from the record; the line too,
// unless this run's drop file handed over a line of its own.
void resume_from(const PluginReturnRecord& record)
{
    DoorSession& s = door_session;
    const DropFileType* type = drop_file_type_by_code(s.caller.drop_file_kind);
    if (!type || !type->hands_over_line) {
        s.line.com_port = record.com_port;
        s.line.local_mode = record.com_port == 0;
        s.line.caller_baud = record.caller_baud;
        s.line.locked_baud = record.caller_baud;
    }
    s.caller.minutes_allowed = record.minutes;
    s.caller.first_name = record.caller_first_name;
    s.caller.last_name = record.caller_last_name;
    s.caller.bbs_name = record.bbs_name;
    s.caller.sysop_first_name = record.sysop_first_name;
    s.caller.sysop_last_name = record.sysop_last_name;
    s.caller.graphics_mode = record.graphics_mode;
}

} // namespace

std::vector<std::string> plugin_return_lines(const DoorSession& s, std::int16_t minutes)
{
    const std::uint8_t port = s.line.local_mode ? 0 : s.line.com_port;
    return {
        decimal_text(port),
        decimal_text(s.line.caller_baud),
        decimal_text(minutes),
        s.caller.first_name.str(),
        s.caller.last_name.str(),
        s.caller.bbs_name.str(),
        s.caller.sysop_first_name.str(),
        s.caller.sysop_last_name.str(),
        decimal_text(s.caller.graphics_mode),
        decimal_text(s.caller.node_number),
        decimal_text(s.caller.drop_file_kind),
        s.caller.drop_file_dir.str(),
    };
}

PluginReturnRecord parse_plugin_return(const std::vector<Text>& lines)
{
    auto line = [&](std::size_t n) { return n <= lines.size() ? lines[n - 1].view() : std::string_view(); };
    PluginReturnRecord r;
    r.com_port = saturated_number<std::uint8_t>(line(1));
    r.caller_baud = saturated_number<std::int32_t>(line(2));
    r.minutes = saturated_number<std::int16_t>(line(3));
    r.caller_first_name = ascii_upper(line(4));
    r.caller_last_name = ascii_upper(line(5));
    r.bbs_name = line(6);
    r.sysop_first_name = line(7);
    r.sysop_last_name = line(8);
    r.graphics_mode = saturated_number<std::uint8_t>(line(9));
    r.names_its_run = lines.size() >= plugin_return_line_count;
    r.node_number = saturated_number<std::uint8_t>(line(plugin_return_record_lines + 1));
    r.drop_file_kind = saturated_number<std::uint8_t>(line(plugin_return_record_lines + 2));
    r.drop_file_dir = line(plugin_return_record_lines + 3);
    return r;
}

PluginReturnVerdict judge_plugin_return(const PluginReturnRecord& record, const DoorSession& run,
                                        std::int64_t age_seconds)
{
    const bool same_run = record.names_its_run && record.node_number == run.caller.node_number &&
                          record.drop_file_kind == run.caller.drop_file_kind && record.drop_file_dir == run.caller.drop_file_dir.view();
    const bool same_caller = record.caller_first_name == run.caller.first_name.view() &&
                             record.caller_last_name == run.caller.last_name.view();
    if (!same_run || !same_caller)
        return PluginReturnVerdict::other_run;
    if (age_seconds > std::int64_t {record.minutes} * 60)
        return PluginReturnVerdict::stale;
    return PluginReturnVerdict::resume;
}

void take_up_plugin_return()
{
    DoorSession& s = door_session;
    std::vector<Text> lines;
    std::int64_t age_seconds = 0;
    if (!read_plugin_return_lines(lines) || dos_file_age_seconds(plugin_return_file_name, age_seconds) != dos_ok) {
        // Gone since the probe (another run took it): the drop file stands.
        local_notice_line("Cannot read out.inf, going on as the drop file says");
        s.caller.returning_from_plugin = false;
        return;
    }
    const PluginReturnRecord record = parse_plugin_return(lines);
    switch (judge_plugin_return(record, s, age_seconds)) {
    case PluginReturnVerdict::resume:
        local_notice_line("Returning from plugin");
        resume_from(record);
        break;
    case PluginReturnVerdict::other_run:
        local_notice_line("out.inf was left for another caller or node: removed");
        s.caller.returning_from_plugin = false;
        break;
    case PluginReturnVerdict::stale:
        local_notice_line("out.inf is older than the minutes it carries: removed");
        s.caller.returning_from_plugin = false;
        break;
    }
    // A hand-off left behind could be taken up again later; the door does
    // not go on without removing it.
    if (int error = dos_erase(plugin_return_file_name); error != dos_ok) {
        show_startup_error("Cannot delete out.inf");
        io_error_exit(error);
    }
}
