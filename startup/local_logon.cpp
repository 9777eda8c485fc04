// Caller fields without a BBS drop file: local logon, maintenance run and
// the return from a plug-in.  Everything here uses the local console only;
// the serial line is not open yet.
#include "startup/local_logon.h"

#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "session/console.h"
#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

const DropFileType maintenance_run_type {0, "", "", maintenance_logon};
const DropFileType local_logon_type {1, "LOCAL", "", local_logon};

namespace {

constexpr std::uint8_t key_backspace = 8;
constexpr std::uint8_t key_enter = 13;

void write_logon_title()
{
    const std::string rule(31, '\xC4');
    local_write_line("");
    local_write_line("\xDA" + rule + "\xBF");
    local_write_line("\xB3          Local Logon          \xB3");
    local_write_line("\xC0" + rule + "\xD9");
    local_write_line("");
}

Text prompt_and_read()
{
    local_write(">");
    return read_local_line();
}

} // namespace

Text read_local_line()
{
    Text line;
    for (;;) {
        const std::uint8_t key = crt_read_key();
        if (key == 0) {
            crt_read_key(); // the scan code of an extended key: no meaning here
        } else if (key == key_enter) {
            local_write_line("");
            return line;
        } else if (key == key_backspace) {
            if (!line.empty()) {
                line.pop_back();
                local_write("\b \b");
            }
        } else if (key >= 32 && !line.full()) {
            line += static_cast<char>(key);
            local_write(std::string_view(reinterpret_cast<const char*>(&key), 1));
        }
    }
}

void local_logon()
{
    DoorSession& s = door_session;
    const std::vector<std::string>& arguments = program_arguments();
    if (arguments.size() > 1) {
        const std::int16_t node = number_16bit(arguments[1]);
        if (node > 0)
            s.node_number = static_cast<std::uint8_t>(node);
    }
    s.local_mode = true;

    write_logon_title();
    local_write_line("Please enter your name below (or leave blank for " + s.sysop_first_name.str() + " " +
                     s.sysop_last_name.str() + "):");
    const Text answer = prompt_and_read();
    if (answer.empty()) {
        s.caller_first_name = ascii_upper(s.sysop_first_name);
        s.caller_last_name = ascii_upper(s.sysop_last_name);
    } else {
        const SplitName name = split_name(ascii_upper(answer));
        s.caller_first_name = name.first;
        s.caller_last_name = name.rest;
        if (s.caller_last_name.empty()) {
            local_write_line("Please enter your last name:");
            s.caller_last_name = ascii_upper(prompt_and_read());
        }
    }
    s.graphics_mode = 3;
    s.minutes_allowed = 120;
    s.security_level = 255;
}

void maintenance_logon()
{
    DoorSession& s = door_session;
    s.local_mode = true;
    s.caller_first_name = "SYSTEM";
    s.caller_last_name = "MAINTENANCE";
    s.minutes_allowed = 120;
    s.graphics_mode = 3;
}

void read_plugin_return()
{
    DoorSession& s = door_session;
    local_write_line("Returning from plugin");
    TextFile file;
    if (text_open_read(file, plugin_return_file_name) != dos_ok) {
        // Gone since the probe (another run took it): the BBS drop file
        // still describes this caller.
        local_write_line("Cannot read out.inf, reading the BBS drop file");
        s.returning_from_plugin = false;
        return;
    }
    Text lines[9];
    for (Text& line : lines)
        if (text_eof(file) || text_read_line(file, line) != dos_ok)
            break;
    text_close(file);

    const std::int32_t port = parse_number(lines[0]);
    s.com_port = static_cast<std::uint8_t>(port);
    s.local_mode = port == 0;
    s.caller_baud = parse_number(lines[1]);
    s.locked_baud = s.caller_baud;
    s.minutes_allowed = number_16bit(lines[2]);
    s.caller_first_name = lines[3];
    s.caller_last_name = lines[4];
    s.bbs_name = lines[5];
    s.sysop_first_name = lines[6];
    s.sysop_last_name = lines[7];
    s.graphics_mode = number_8bit(lines[8]);

    // A hand-off left behind would make the next run resume it with this
    // caller's names; the door does not go on without removing it.
    if (int error = dos_erase(plugin_return_file_name); error != dos_ok) {
        show_startup_error("Cannot delete out.inf");
        io_error_exit(error);
    }
}
