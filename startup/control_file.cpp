// Command-line switches, then the control file's keyword lines.
#include "startup/control_file.h"

#include <algorithm>

#include "platform/dos.h"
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

void apply_switch(char letter, std::string_view value)
{
    DoorSession& s = door_session;
    switch (letter) {
    case 'B': s.locked_baud = parse_number(value); break;
    case 'C': s.com_port = number_8bit(value); break;
    case 'N': s.node_number = number_8bit(value); break;
    case 'L': command_line_options.drop_file_override = DropFileOverride::local_logon; break;
    case 'F':
    case 'H': command_line_options.drop_file_override = DropFileOverride::maintenance_run; break;
    case 'M': command_line_options.control_file_suffix = value; break;
    case 'P':
        s.drop_file_dir = value;
        // A Linux directory given with its trailing "/" is already complete.
        if (value.empty() || (value.back() != '\\' && value.back() != '/'))
            s.drop_file_dir += '\\';
        break;
    case 'R': s.forced_graphics = 4; break;
    case 'V': s.local_screen_off = true; break;
    case 'W': s.network_time_slice = true; break;
    default: break;
    }
}

bool is_comment_or_blank(std::string_view line)
{
    if (line.find_first_not_of(' ') == std::string_view::npos)
        return true;
    return line[0] == ';' || (line.size() > 1 && line[1] == ';');
}

// One keyword line; false when its value is invalid (the door must stop).
bool apply_control_line(std::string_view line)
{
    DoorSession& s = door_session;
    const std::string keyword = line_word(line, 1);
    const std::string value = line_word(line, 2);
    if (keyword == "SYSOPFIRST") {
        s.sysop_first_name = line_rest(line);
    } else if (keyword == "SYSOPLAST") {
        s.sysop_last_name = line_rest(line);
    } else if (keyword == "BBSNAME") {
        s.bbs_name = line_rest(line);
    } else if (keyword == "BBSTYPE") {
        const DropFileType* type = drop_file_type_by_name(value);
        if (!type)
            return false;
        s.drop_file_kind = type->code;
    } else if (keyword == "STATUS") {
        if (value == "ON")
            s.status_line_enabled = true;
        else if (value == "OFF")
            s.status_line_enabled = false;
        else
            return false;
    } else if (keyword == "DIGI") {
        s.use_digiboard = true;
    } else if (keyword == "FOSSIL") {
        s.use_fossil = true;
    } else if (keyword == "XFOSSIL") {
        s.use_fossil = true;
        serial_layer.fossil_external = true;
    } else if (keyword == "LOCKBAUD") {
        s.locked_baud = parse_number(value);
    } else if (keyword.size() == 5 && keyword.starts_with("PORT") && keyword[4] >= '1' && keyword[4] <= '4') {
        const std::size_t entry = static_cast<std::size_t>(keyword[4] - '1');
        s.port_base[entry] = static_cast<std::uint16_t>(parse_number("$" + value));
        s.port_irq[entry] = number_8bit(line_word(line, 3));
    } else if (keyword == "STATFORE") {
        s.status_fore = number_8bit(value);
    } else if (keyword == "STATBACK") {
        s.status_back = number_8bit(value);
    } else if (keyword == "MAXTIME") {
        s.max_minutes = static_cast<std::uint16_t>(parse_number(value));
    } else if (keyword == "COLOR") {
        s.local_color = true;
    } else if (keyword == "MONO") {
        s.local_color = false;
    } else if (keyword == "COLOR1") {
        s.dorinfo_one_is_color = true;
    } else if (keyword == "COMPORT") {
        s.com_port = number_8bit(value);
    } else if (keyword == "UTF8") {
        s.utf8_line = true;
    } else if (keyword == "NORIP") {
        s.skip_rip_probe = true;
    } else if (keyword == "LOGFILE") {
        if (value.empty())
            return false;
        s.log_file = value == "OFF" ? std::string() : line_rest(line);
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

void show_startup_error(std::string_view message)
{
    local_write("\a\a");
    local_report_line(std::string("ERROR: ") + std::string(message));
    local_write("\a\a");
    dos_delay(2000);
}

void stop_on_startup_error(std::string_view message)
{
    show_startup_error(message);
    program_exit(0);
}

void read_control_file(std::string_view control_file_name)
{
    DoorSession& s = door_session;
    s.max_minutes = 999;
    s.local_color = true;
    s.sysop_first_name = default_sysop_first_name;
    s.sysop_last_name = default_sysop_last_name;
    s.bbs_name = default_bbs_name;
    s.drop_file_kind = local_logon_type.code;
    s.status_line_enabled = true;
    s.dorinfo_one_is_color = false;
    s.network_time_slice = false;
    s.local_screen_off = false;
    s.use_fossil = false;
    s.use_digiboard = false;
    s.locked_baud = 0;
    s.utf8_line = false;
    s.skip_rip_probe = false;
    s.log_file = default_log_file_name;
    s.drop_file_dir.clear();
    command_line_options = CommandLineOptions{};

    parse_command_line();

    const std::string name = apply_control_file_suffix(control_file_name, command_line_options.control_file_suffix);
    TextFile file;
    if (text_open_read(file, name) != dos_ok && text_open_read(file, fallback_control_file_name) != dos_ok) {
        show_startup_error("Configuration file, " + name + ", is missing!");
        program_exit(missing_control_file_exit_code);
    }

    s.returning_from_plugin = file_can_be_opened(plugin_return_file_name);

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
    case DropFileOverride::local_logon: s.drop_file_kind = local_logon_type.code; break;
    case DropFileOverride::maintenance_run: s.drop_file_kind = maintenance_run_type.code; break;
    case DropFileOverride::keep: break;
    }
}
