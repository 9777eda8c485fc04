// The page script interpreter.  A script is read line by line and never
// loaded whole; GOTO rereads it from the top.
#include "page/script.h"

#include "page/browse.h"
#include "page/page_paths.h"
#include "platform/dos.h"
#include "session/console.h"
#include "session/door_session.h"

Text script_path;
bool script_chain = false;

namespace {

enum class Flow { go_on, stop };

struct ScriptRun {
    TextFile file;
    bool has_key = false;        // a WAIT=KEY of this run has read a key
    std::uint8_t last_key = 0;
};

// A script number: a 16-bit decimal integer after leading spaces; any other
// text is 0.
std::int16_t script_number(std::string_view arg)
{
    std::size_t i = arg.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return 0;
    bool negative = arg[i] == '-';
    if (arg[i] == '-' || arg[i] == '+')
        ++i;
    if (i == arg.size())
        return 0;
    std::int32_t value = 0;
    for (; i < arg.size(); ++i) {
        if (arg[i] < '0' || arg[i] > '9')
            return 0;
        value = value * 10 + (arg[i] - '0');
        if (value > 32768)
            return 0;
    }
    if (negative)
        value = -value;
    return value > 32767 ? 0 : static_cast<std::int16_t>(value);
}

void press_a_key()
{
    write_line("Press a key");
    read_key();
}

Flow bad_name_exit()
{
    set_foreground(12);
    write_line("Invalid characters in filename specification in script, aborting");
    press_a_key();
    return Flow::stop;
}

void show_page_text(std::string_view name)
{
    std::string dir = visit_directory();
    std::string path = page_file_path(dir, name);
    TextFile f;
    if (!dos_path_inside(path, dir) || text_open_read(f, path) != dos_ok) {
        write_line("File " + std::string(name) + " not found.");
        return;
    }
    int counter = 1;
    while (!text_eof(f)) {
        Text line;
        io_check(text_read_line(f, line));
        write_line(line);
        if (++counter == 25) {
            write_text("Press a key");
            read_key();
            write_text("\b\b\b\b\b\b\b\b\b\b\b           \b\b\b\b\b\b\b\b\b\b\b");
            counter = 1;
        }
    }
    text_close(f);
}

Flow dispatch(ScriptRun& run, std::string_view line);

// Continues after the first line "#" + label from the top of the script.
Flow go_to_label(ScriptRun& run, std::string_view label)
{
    check_session();
    text_close(run.file);
    io_check(text_open_read(run.file, script_path));
    std::string wanted = ascii_upper(label);
    for (;;) {
        Text line;
        io_check(text_read_line(run.file, line));
        std::string_view l = line.view();
        if (!l.empty() && l[0] == '#' && ascii_upper(l.substr(1)) == wanted)
            return dispatch(run, l);
        if (text_eof(run.file))
            break;
    }
    set_foreground(12);
    door_output() << "Error in script - Label not found: #" << label << door_line_end;
    press_a_key();
    return Flow::stop;
}

Flow if_key(ScriptRun& run, std::string_view arg)
{
    std::size_t space = arg.find(' ');
    if (space == std::string_view::npos || !run.has_key)
        return Flow::go_on;
    std::string_view k = arg.substr(0, space);
    char key = static_cast<char>(run.last_key);
    if (k.size() != 1 || ascii_upper(k) != ascii_upper(std::string_view(&key, 1)))
        return Flow::go_on;
    return dispatch(run, arg.substr(space + 1));
}

// RUN may name nothing, which hands back the page's index.
Flow run_file(std::string_view arg)
{
    if (!arg.empty() && !is_plain_file_name(arg))
        return bad_name_exit();
    script_chain = true;
    visit_file = arg;
    script_path = page_file_path(visit_directory(), arg);
    return Flow::stop;
}

Flow dispatch(ScriptRun& run, std::string_view line)
{
    std::string whole = ascii_upper(line);
    if (whole == "QUIT")
        return Flow::stop;
    if (whole == "CLEAR") {
        clear_screen();
        return Flow::go_on;
    }
    std::size_t eq = line.find('=');
    std::string name = eq == std::string_view::npos ? std::string() : ascii_upper(line.substr(0, eq));
    std::string_view arg = eq == std::string_view::npos ? line : line.substr(eq + 1);

    if (name == "FORE") {
        set_foreground(static_cast<std::uint8_t>(script_number(arg)));
    } else if (name == "BACK") {
        set_background(static_cast<std::uint8_t>(script_number(arg)));
    } else if (name == "TEXT") {
        write_line(arg);
    } else if (name == "SHOW") {
        if (!is_plain_file_name(arg))
            return bad_name_exit();
        show_page_text(arg);
    } else if (name == "WAIT") {
        if (ascii_upper(arg) == "KEY") {
            run.last_key = read_key();
            run.has_key = true;
        } else {
            dos_delay(static_cast<std::uint16_t>(script_number(arg)));
        }
    } else if (name == "IFKEY") {
        return if_key(run, arg);
    } else if (name == "RUN") {
        return run_file(arg);
    } else if (name == "GOTO") {
        return go_to_label(run, arg);
    }
    return Flow::go_on;
}

} // namespace

void run_page_script()
{
    script_chain = false;
    check_session();
    ScriptRun run;
    if (text_open_read(run.file, script_path) != dos_ok) {
        set_foreground(12);
        write_line("Script " + std::string(script_path.view()) + " not found.");
        press_a_key();
        return;
    }
    for (;;) {
        Text line;
        io_check(text_read_line(run.file, line));
        if (dispatch(run, line) == Flow::stop || text_eof(run.file))
            break;
    }
    text_close(run.file);
}

void run_help_scripts()
{
    visit_root = ".";
    visit_page = ".";
    visit_file = "vlhelp.scr";
    do {
        script_path = visit_file;
        run_page_script();
    } while (script_chain);
}
