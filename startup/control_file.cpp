// Command-line switches, then the control file's keyword lines.
#include "startup/control_file.h"

#include <algorithm>

#include "platform/dos/dos.h"
#include "platform/program.h"
#include "serial/serial_port.h"
#include "session/console.h"
#include "session/door_log.h"
#include "session/door_session.h"
#include "startup/drop_file.h"
#include "startup/plugin_return.h"

CommandLineOptions command_line_options;

namespace {

constexpr std::size_t control_word_max = 80;
// MAXFILES takes 1 to this many.
constexpr std::int32_t max_page_files_allowed = 1000000;

void apply_switch(char letter, std::string_view value)
{
    DoorSession& s = door_session;
    switch (letter) {
    case 'B': s.line.locked_baud = parse_number(value); break;
    case 'C': s.line.com_port = number_8bit(value); break;
    case 'N': s.caller.node_number = number_8bit(value); break;
    case 'L': command_line_options.drop_file_override = DropFileOverride::local_logon; break;
    case 'F':
    case 'H': command_line_options.drop_file_override = DropFileOverride::maintenance_run; break;
    case 'M': command_line_options.control_file_suffix = value; break;
    case 'P':
        s.caller.drop_file_dir = value;
        // A Linux directory given with its trailing "/" is already complete.
        if (value.empty() || (value.back() != '\\' && value.back() != '/'))
            s.caller.drop_file_dir += '\\';
        break;
    case 'R': s.settings.forced_graphics = 4; break;
    case 'V': s.settings.local_screen_off = true; break;
    case 'W': s.settings.network_time_slice = true; break;
    default: break;
    }
}

bool is_comment_or_blank(std::string_view line)
{
    if (line.find_first_not_of(' ') == std::string_view::npos)
        return true;
    return line[0] == ';' || (line.size() > 1 && line[1] == ';');
}

// A keyword line as its handler sees it: the whole line and its second
// word (upper-cased).  A handler returns false when the value is invalid
// (the door must stop).
struct ControlLine {
    std::string_view line;
    const std::string& value;
};

struct ControlKeyword {
    std::string_view name;
    bool (*apply)(const ControlLine& c);
};

// A count of the control file: decimal digits alone, from lowest to most;
// anything else gives -1.
std::int64_t control_count(std::string_view value, std::int64_t lowest, std::int64_t most)
{
    const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
    const std::int64_t n = digits ? parse_number(value) : -1;
    return n >= lowest && n <= most ? n : -1;
}

// INACTIVITY minutes: 0 (none) up to a day, the longest the key wait's
// clock can count.  Anything else is refused with a line that says why: a
// limit read as 0 would quietly keep idle callers on.
bool inactivity_line(const ControlLine& c)
{
    constexpr std::int64_t most_minutes = 1440;
    const std::int64_t n = control_count(c.value, 0, most_minutes);
    if (n < 0) {
        local_report_line("INACTIVITY " + c.value + ": give the minutes from 0 (none) to " + decimal_text(most_minutes));
        return false;
    }
    door_session.settings.inactivity_minutes = static_cast<std::uint16_t>(n);
    return true;
}

// MAXFILES: the entries a page directory may hold, 1 to a million.
// Anything else is refused with a line that says why: read as 0 it would
// refuse every upload.
bool max_files_line(const ControlLine& c)
{
    const std::int64_t n = control_count(c.value, 1, max_page_files_allowed);
    if (n < 0) {
        local_report_line("MAXFILES " + c.value + ": give the files a page may hold, from 1 to " +
                          decimal_text(max_page_files_allowed));
        return false;
    }
    door_session.settings.max_page_files = static_cast<std::int32_t>(n);
    return true;
}

// Every keyword of the control file.  PORT1 to PORT4 are one row apart
// (port_line); other words are ignored.
constexpr ControlKeyword control_keywords[] = {
    {"SYSOPFIRST", [](const ControlLine& c) { door_session.caller.sysop_first_name = line_rest(c.line); return true; }},
    {"SYSOPLAST", [](const ControlLine& c) { door_session.caller.sysop_last_name = line_rest(c.line); return true; }},
    {"BBSNAME", [](const ControlLine& c) { door_session.caller.bbs_name = line_rest(c.line); return true; }},
    {"BBSTYPE",
     [](const ControlLine& c) {
         const DropFileType* type = drop_file_type_by_name(c.value);
         if (!type)
             return false;
         door_session.caller.drop_file_kind = type->code;
         return true;
     }},
    {"STATUS",
     [](const ControlLine& c) {
         if (c.value != "ON" && c.value != "OFF")
             return false;
         door_session.settings.status_line_enabled = c.value == "ON";
         return true;
     }},
    {"DIGI", [](const ControlLine&) { door_session.line.use_digiboard = true; return true; }},
    {"FOSSIL", [](const ControlLine&) { door_session.line.use_fossil = true; return true; }},
    {"XFOSSIL",
     [](const ControlLine&) {
         door_session.line.use_fossil = true;
         serial_layer.fossil_external = true;
         return true;
     }},
    {"LOCKBAUD", [](const ControlLine& c) { door_session.line.locked_baud = parse_number(c.value); return true; }},
    {"STATFORE", [](const ControlLine& c) { door_session.settings.status_fore = number_8bit(c.value); return true; }},
    {"STATBACK", [](const ControlLine& c) { door_session.settings.status_back = number_8bit(c.value); return true; }},
    {"MAXTIME",
     [](const ControlLine& c) {
         door_session.settings.max_minutes = static_cast<std::uint16_t>(parse_number(c.value));
         return true;
     }},
    {"COLOR", [](const ControlLine&) { door_session.settings.local_color = true; return true; }},
    {"MONO", [](const ControlLine&) { door_session.settings.local_color = false; return true; }},
    {"COLOR1", [](const ControlLine&) { door_session.caller.dorinfo_one_is_color = true; return true; }},
    {"COMPORT", [](const ControlLine& c) { door_session.line.com_port = number_8bit(c.value); return true; }},
    {"UTF8", [](const ControlLine&) { door_session.line.utf8_line = true; return true; }},
    {"NORIP", [](const ControlLine&) { door_session.settings.skip_rip_probe = true; return true; }},
    {"NOTELNET", [](const ControlLine&) { door_session.line.plain_line = true; return true; }},
    {"INACTIVITY", inactivity_line},
    {"MAXFILES", max_files_line},
    {"LOGFILE",
     [](const ControlLine& c) {
         if (c.value.empty())
             return false;
         door_session.settings.log_file = c.value == "OFF" ? std::string() : line_rest(c.line);
         return true;
     }},
};

// PORTn BASE IRQ, n from 1 to 4: the base in hexadecimal, the IRQ decimal.
bool port_line(char n, const ControlLine& c)
{
    const std::size_t entry = static_cast<std::size_t>(n - '1');
    door_session.line.port_base[entry] = static_cast<std::uint16_t>(parse_number("$" + c.value));
    door_session.line.port_irq[entry] = number_8bit(line_word(c.line, 3));
    return true;
}

// One keyword line; false when its value is invalid (the door must stop).
bool apply_control_line(std::string_view line)
{
    const std::string keyword = line_word(line, 1);
    const std::string value = line_word(line, 2);
    const ControlLine control_line{line, value};
    if (keyword.size() == 5 && keyword.starts_with("PORT") && keyword[4] >= '1' && keyword[4] <= '4')
        return port_line(keyword[4], control_line);
    for (const ControlKeyword& k : control_keywords) {
        if (k.name == keyword)
            return k.apply(control_line);
    }
    return true;
}

bool file_can_be_opened(std::string_view name)
{
    TextFile probe;
    if (text_open_read(probe, name) != dos_ok)
        return false;
    text_close(probe);
    return true;
}

} // namespace

void parse_command_line()
{
    const std::vector<std::string>& arguments = program_arguments();
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string parameter = ascii_upper(arguments[i]);
        if (parameter.size() < 2 || parameter[0] != '/')
            continue;
        apply_switch(parameter[1], std::string_view(parameter).substr(2));
    }
}

std::string apply_control_file_suffix(std::string_view name, std::string_view suffix)
{
    name = name.substr(0, 79);
    const std::size_t separator = name.find_last_of("\\/:");
    const std::size_t dir_end = separator == std::string_view::npos ? 0 : separator + 1;
    std::string_view directory = name.substr(0, dir_end);
    std::string_view file = name.substr(dir_end);
    const std::size_t dot = file.rfind('.');
    std::string_view base = dot == std::string_view::npos ? file : file.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : file.substr(dot);
    std::string rebuilt(directory.substr(0, 67));
    rebuilt += base.substr(0, 8);
    rebuilt += suffix;
    rebuilt += extension.substr(0, 4);
    return rebuilt;
}

std::string line_word(std::string_view line, int n)
{
    std::size_t pos = 0;
    for (int word = 1;; ++word) {
        pos = line.find_first_not_of(' ', pos);
        if (pos == std::string_view::npos)
            return {};
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        if (word == n)
            return ascii_upper(line.substr(pos, std::min(end - pos, control_word_max)));
        pos = end;
    }
}

std::string line_rest(std::string_view line)
{
    std::size_t pos = line.find_first_not_of(' ');
    if (pos == std::string_view::npos)
        return {};
    pos = line.find(' ', pos);
    if (pos == std::string_view::npos)
        return {};
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos)
        return {};
    const std::size_t last = line.find_last_not_of(' ');
    return std::string(line.substr(pos, std::min(last + 1 - pos, control_word_max)));
}

void show_startup_error(std::string_view message, std::string_view dos_path)
{
    local_write("\a\a");
    local_report_line(std::string("ERROR: ") + std::string(message), dos_path);
    local_write("\a\a");
    dos_delay(2000);
}

void stop_on_startup_error(std::string_view message, std::string_view dos_path)
{
    show_startup_error(message, dos_path);
    program_exit(0);
}

void read_control_file(std::string_view control_file_name)
{
    DoorSession& s = door_session;
    s.settings.max_minutes = 999;
    s.settings.local_color = true;
    s.caller.sysop_first_name = default_sysop_first_name;
    s.caller.sysop_last_name = default_sysop_last_name;
    s.caller.bbs_name = default_bbs_name;
    s.caller.drop_file_kind = local_logon_type.code;
    s.settings.status_line_enabled = true;
    s.caller.dorinfo_one_is_color = false;
    s.settings.network_time_slice = false;
    s.settings.local_screen_off = false;
    s.line.use_fossil = false;
    s.line.use_digiboard = false;
    s.line.locked_baud = 0;
    s.line.utf8_line = false;
    s.line.plain_line = false;
    s.settings.inactivity_minutes = 10;
    s.settings.skip_rip_probe = false;
    s.settings.log_file = default_log_file_name;
    s.settings.max_page_files = DoorSettings{}.max_page_files;
    s.caller.drop_file_dir.clear();
    command_line_options = CommandLineOptions{};

    parse_command_line();

    const std::string name = apply_control_file_suffix(control_file_name, command_line_options.control_file_suffix);
    TextFile file;
    if (text_open_read(file, name) != dos_ok && text_open_read(file, fallback_control_file_name) != dos_ok) {
        show_startup_error("Configuration file, " + name + ", is missing!", name);
        program_exit(missing_control_file_exit_code);
    }

    s.caller.returning_from_plugin = file_can_be_opened(plugin_return_file_name);

    bool valid = true;
    Text line;
    while (valid && !text_eof(file) && text_read_line(file, line) == dos_ok) {
        if (!is_comment_or_blank(line))
            valid = apply_control_line(line);
    }
    text_close(file);
    if (!valid)
        stop_on_startup_error("Invalid parameter");

    switch (command_line_options.drop_file_override) {
    case DropFileOverride::local_logon: s.caller.drop_file_kind = local_logon_type.code; break;
    case DropFileOverride::maintenance_run: s.caller.drop_file_kind = maintenance_run_type.code; break;
    case DropFileOverride::keep: break;
    }
}
