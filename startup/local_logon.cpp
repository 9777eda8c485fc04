// Caller fields without a BBS drop file: local logon and maintenance run.
// Everything here uses the local console only; the serial line is not open
// yet.
#include "startup/local_logon.h"

#include "platform/dos/keyboard.h"
#include "platform/program.h"
#include "platform/dos/screen.h"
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
            s.caller.node_number = static_cast<std::uint8_t>(node);
    }
    s.line.local_mode = true;

    write_logon_title();
    local_write_line("Please enter your name below (or leave blank for " + s.caller.sysop_first_name.str() + " " +
                     s.caller.sysop_last_name.str() + "):");
    const Text answer = prompt_and_read();
    if (answer.empty()) {
        set_caller_names(ascii_upper(s.caller.sysop_first_name), ascii_upper(s.caller.sysop_last_name));
    } else {
        set_caller_name(ascii_upper(answer));
        if (s.caller.last_name.empty()) {
            local_write_line("Please enter your last name:");
            set_caller_names(s.caller.first_name, ascii_upper(prompt_and_read()));
        }
    }
    s.caller.graphics_mode = 3;
    s.caller.minutes_allowed = 120;
    s.caller.security_level = 255;
}

void maintenance_logon()
{
    DoorSession& s = door_session;
    s.line.local_mode = true;
    set_caller_names("SYSTEM", "MAINTENANCE");
    s.caller.minutes_allowed = 120;
    s.caller.graphics_mode = 3;
}
