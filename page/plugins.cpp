// Plug-in entries of the main menu and the hand-off through out.inf and
// out.bat.
#include "page/plugins.h"

#include "page/page_log.h"
#include "platform/dos/dos.h"
#include "platform/program.h"
#include "session/console.h"
#include "session/door_session.h"
#include "session/status_line.h"
#include "startup/plugin_return.h"

namespace {

struct Descriptor {
    Text hot_key;
    Text menu_text;
    Text command_line;
};

// Reads the first three lines of a descriptor (missing lines are empty);
// false when it cannot be read, and the descriptor is then left out.
bool read_descriptor(std::string_view name, Descriptor& d)
{
    TextFile f;
    if (text_open_read(f, name) != dos_ok)
        return false;
    bool ok = text_read_line(f, d.hot_key) == dos_ok && text_read_line(f, d.menu_text) == dos_ok &&
              text_read_line(f, d.command_line) == dos_ok;
    text_close(f);
    return ok;
}

// Calls visit(descriptor) for each readable *.VLP in directory order until
// it returns false.
template <typename Visit>
void for_each_descriptor(Visit visit)
{
    SearchRec rec;
    for (int e = find_first("*.VLP", attr_archive | attr_read_only, rec); e == dos_ok; e = find_next(rec)) {
        Descriptor d;
        if (read_descriptor(rec.name, d) && !visit(d))
            return;
    }
}

// Characters that start a command, redirect, quote or expand something for
// sh or COMMAND.COM.
constexpr std::string_view batch_metacharacters = ";&|<>$`'\"()[]{}*?!~#%^\\";

// A macro value as out.bat may hold it: every metacharacter and control
// character is "_", and so is a "-" that begins one of its words, so that a
// name can only ever be words of the command line and never an option of
// the plug-in program.
std::string batch_safe(std::string_view value)
{
    std::string out(value);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(out[i]);
        const bool starts_word = i == 0 || out[i - 1] == ' ';
        if (byte < 32 || byte == 127 || batch_metacharacters.find(out[i]) != std::string_view::npos ||
            (starts_word && out[i] == '-'))
            out[i] = '_';
    }
    return out;
}

std::string full_name_upper()
{
    std::string name(door_session.caller.first_name.view());
    name += ' ';
    name += door_session.caller.last_name.view();
    return ascii_upper(name);
}

// Writes a whole file under a temporary name; false (and nothing left
// behind) when any step fails.
bool write_lines(std::string_view temp_name, const std::vector<std::string>& lines)
{
    TextFile f;
    if (text_create(f, temp_name) != dos_ok)
        return false;
    bool ok = true;
    for (const std::string& line : lines)
        ok = ok && text_write_line(f, line) == dos_ok;
    ok = text_close(f) == dos_ok && ok;
    if (!ok)
        dos_erase(temp_name);
    return ok;
}

// Puts a completely written file in place of name.
bool replace_file(std::string_view temp_name, std::string_view name)
{
    dos_erase(name);
    return dos_rename(temp_name, name) == dos_ok;
}

// Writes out.inf and out.bat completely, or neither.
bool write_hand_off(const Descriptor& d)
{
    const std::int16_t minutes = minutes_left();
    const std::vector<std::string> info = plugin_return_lines(door_session, minutes);
    const std::vector<std::string> batch = {expand_plugin_macros(d.command_line, minutes).str()};
    bool ok = write_lines("out.in$", info);
    if (ok && !write_lines("out.ba$", batch)) {
        dos_erase("out.in$");
        ok = false;
    }
    if (ok && !replace_file("out.in$", "out.inf")) {
        dos_erase("out.in$");
        dos_erase("out.ba$");
        ok = false;
    }
    if (ok && !replace_file("out.ba$", "out.bat")) {
        dos_erase("out.inf");
        dos_erase("out.ba$");
        ok = false;
    }
    if (ok)
        log_plugin_hand_off(d.menu_text, batch.front());
    return ok;
}

} // namespace

Text expand_plugin_macros(std::string_view command_line, std::int16_t minutes)
{
    const DoorSession& s = door_session;
    Text out;
    for (std::size_t i = 0; i < command_line.size(); ++i) {
        char c = command_line[i];
        std::string macro = c == '%' ? ascii_upper(command_line.substr(i + 1, 1)) : std::string();
        std::string value;
        switch (macro.empty() ? '\0' : macro[0]) {
        case 'U': value = full_name_upper(); break;
        case 'F': value = ascii_upper(s.caller.first_name.view()); break;
        case 'L': value = ascii_upper(s.caller.last_name.view()); break;
        case 'C': value = decimal_text(s.line.com_port); break;
        case 'B': value = decimal_text(s.line.caller_baud); break;
        case 'T': value = decimal_text(minutes); break;
        default:
            out += c;
            continue;
        }
        out += batch_safe(value);
        ++i;
    }
    return out;
}

void show_plugin_entries()
{
    for_each_descriptor([](const Descriptor& d) {
        set_foreground(11);
        write_text(d.hot_key);
        set_colors(9, 0);
        write_text(") ");
        set_colors(3, 0);
        write_line(d.menu_text);
        set_colors(9, 0);
        write_text("  (");
        return true;
    });
}

void start_plugin(std::uint8_t key)
{
    char pressed = static_cast<char>(key);
    std::string wanted = ascii_upper(std::string_view(&pressed, 1));
    bool found = false;
    Descriptor chosen;
    for_each_descriptor([&](const Descriptor& d) {
        if (ascii_upper(d.hot_key) != wanted)
            return true;
        chosen = d;
        found = true;
        return false;
    });
    if (!found)
        return;
    if (write_hand_off(chosen))
        program_exit(0);
    set_colors(12, 0);
    write_line("");
    write_line("The plug-in could not be started: OUT.INF or OUT.BAT cannot be written.");
    write_line("Press a key");
    read_key();
}
