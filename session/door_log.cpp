// The sysop's log: the line format and the session's events.
#include "session/door_log.h"

#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/host/host_log.h"
#include "platform/program.h"
#include "platform/dos/screen.h"
#include "session/console.h"
#include "session/door_session.h"

namespace {

// A log given up hears nothing more, not even the report that gave it up.
void log_report(std::string_view line)
{
    if (door_session.log.given_up)
        return;
    door_log_end_reason("error");
    door_log("error", {log_text("text", line)});
}

} // namespace

LogField log_number(std::string_view name, std::int64_t value) { return {name, decimal_text(value), false}; }

std::string reported_path(std::string_view dos_path)
{
    const std::string host = dos_absolute_host_path(dos_path);
    return host.empty() ? std::string(dos_path) : host;
}

LogField log_path(std::string_view name, std::string_view dos_path) { return log_text(name, reported_path(dos_path)); }

std::string log_value(std::string_view cp437, bool quoted)
{
    std::string out;
    if (quoted)
        out += '"';
    for (char ch : cp437) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c < 0x20 || c == 0x7F) {
            out += '^';
            out += static_cast<char>(c ^ 0x40);
        } else if (c >= 0x80) {
            out += cp437_to_utf8(c);
        } else {
            out += quoted && ch == '"' ? '\'' : ch;
        }
    }
    if (quoted)
        out += '"';
    return out;
}

std::string door_log_line(std::string_view time_stamp, int node, std::string_view event,
                          std::initializer_list<LogField> fields)
{
    std::string line(time_stamp);
    line += " node=" + decimal_text(node) + " ";
    line += event;
    for (const LogField& field : fields) {
        line += ' ';
        line += field.name;
        line += '=';
        line += log_value(field.value, field.quoted);
    }
    return line;
}

void door_log(std::string_view event, std::initializer_list<LogField> fields)
{
    DoorSession& s = door_session;
    if (s.settings.log_file.empty() || s.log.given_up)
        return;
    const std::string problem =
        host_log_append(dos_host_path(s.settings.log_file),
                        door_log_line(host_log_time_stamp(), s.caller.node_number, event, fields));
    if (problem.empty())
        return;
    // Said once, where the sysop looks for why the door stops; the run goes on.
    s.log.given_up = true;
    local_report_line("LOGFILE " + s.settings.log_file.str() + ": " + problem + "; the door goes on without its log.");
}

void door_log_open()
{
    door_session.log.given_up = false;
    door_session.log.end_reason.clear();
    console_set_report_listener(log_report);
}

void door_log_end_reason(std::string_view reason)
{
    if (door_session.log.end_reason.empty())
        door_session.log.end_reason = reason;
}

void door_log_end()
{
    console_set_report_listener(nullptr);
    const std::string_view signal = program_end_signal_name();
    door_log_end_reason(signal.empty() ? "exit" : "signal");
    const std::string_view reason = door_session.log.end_reason;
    if (reason == "signal")
        door_log("end", {log_word("reason", reason), log_word("signal", signal), log_number("code", program_exit_code())});
    else
        door_log("end", {log_word("reason", reason), log_number("code", program_exit_code())});
}
