// The page script interpreter, and how long a script may run without
// waiting for the caller.  A script is read line by line and never loaded
// whole; GOTO rereads it from the top.
#include "page/script.h"

#include <algorithm>

#include "page/browse.h"
#include "page/page_paths.h"
#include "platform/dos/dos.h"
#include "platform/host/host_wait.h"
#include "session/console.h"
#include "session/door_session.h"

namespace {

// What a script may do without waiting for the caller.  A page that talks
// to its visitor runs some dozens of lines between two key waits, a long
// one a few hundred; a loop that never waits would hold the node and a
// processor for good.  10,000 lines leave any real script ample room and
// run in a fraction of a second; 2 s of processor time bounds lines that
// are slow in themselves (jumps through a huge script).  Either way the
// caller has the node back within seconds.  WAIT=n is no wait for the
// caller: a paused loop uses up its lines as any other, and 5 minutes on
// the clock, pauses included, bound a loop that pauses between its few
// lines (65.5 s a pass would leave 10,000 lines days of holding the node).
constexpr std::uint32_t script_step_limit = 10000;
constexpr long long script_processor_limit_ms = 2000;
constexpr long long script_time_limit_ms = 5 * 60 * 1000;
// A pause looks at the session this often: the caller's hang-up, the
// sysop's keys and the time limit act during it too.
constexpr long long pause_slice_ms = 250;
// The processor clock is a system call: it is read once in so many steps
// (and lines searched for a label).
constexpr std::uint32_t steps_per_clock_read = 64;

enum class Flow { go_on, stop };

struct ScriptRun {
    Visit& visit;                // the page and script it runs for
    TextFile file;
    bool has_key = false;        // a WAIT=KEY of this run has read a key
    std::uint8_t last_key = 0;
    std::uint32_t lines_searched = 0; // by GOTO, for the processor clock
    std::optional<Text> next;         // the file RUN named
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

bool over_processor_limit(const ScriptBudget& budget)
{
    return host_cpu_ms() - budget.cpu_start_ms >= script_processor_limit_ms;
}

// The milliseconds the stretch has left; 0 or less when it has run out.
long long time_left_ms(const ScriptBudget& budget)
{
    return budget.start_ms + script_time_limit_ms - host_now_ms();
}

// One line of a script is about to run: false when the script has run too
// long since the caller was last waited for.
bool take_step(ScriptBudget& b)
{
    check_session();
    if (!b.started || b.key_waits != door_session.input.key_waits)
        b = {true, door_session.input.key_waits, 0, host_cpu_ms(), host_now_ms()};
    ++b.steps;
    if (b.steps >= script_step_limit || time_left_ms(b) <= 0)
        return false;
    return b.steps % steps_per_clock_read != 0 || !over_processor_limit(b);
}

// WAIT=n: at most until the stretch's time is up, when the next line
// stops the script.
void pause(const ScriptBudget& budget, std::uint16_t ms)
{
    for (long long left = std::min<long long>(ms, time_left_ms(budget)); left > 0; left -= pause_slice_ms) {
        dos_delay(static_cast<std::uint16_t>(std::min(left, pause_slice_ms)));
        check_session();
    }
}

Flow error_exit(std::string_view message)
{
    set_foreground(12);
    write_line(message);
    press_a_key();
    return Flow::stop;
}

Flow too_long_exit() { return error_exit("Script stopped: it ran too long without waiting for a key."); }

Flow bad_name_exit() { return error_exit("Invalid characters in filename specification in script, aborting"); }

void show_page_text(const Visit& visit, std::string_view name)
{
    std::string dir = visit_directory(visit);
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
// The search of a huge script is watched line by line.
Flow go_to_label(ScriptRun& run, std::string_view label)
{
    text_close(run.file);
    io_check(text_open_read(run.file, run.visit.script_path));
    std::string wanted = ascii_upper(label);
    for (;;) {
        check_session();
        if (++run.lines_searched % steps_per_clock_read == 0 && over_processor_limit(run.visit.script_budget))
            return too_long_exit();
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
Flow run_file(ScriptRun& run, std::string_view arg)
{
    if (!arg.empty() && !is_plain_file_name(arg))
        return bad_name_exit();
    run.next = arg;
    return Flow::stop;
}

Flow command_clear(ScriptRun&, std::string_view)
{
    clear_screen();
    return Flow::go_on;
}

Flow command_quit(ScriptRun&, std::string_view) { return Flow::stop; }

Flow command_fore(ScriptRun&, std::string_view arg)
{
    set_foreground(static_cast<std::uint8_t>(script_number(arg)));
    return Flow::go_on;
}

Flow command_back(ScriptRun&, std::string_view arg)
{
    set_background(static_cast<std::uint8_t>(script_number(arg)));
    return Flow::go_on;
}

Flow command_text(ScriptRun&, std::string_view arg)
{
    write_line(arg);
    return Flow::go_on;
}

Flow command_show(ScriptRun& run, std::string_view arg)
{
    if (!is_plain_file_name(arg))
        return bad_name_exit();
    show_page_text(run.visit, arg);
    return Flow::go_on;
}

Flow command_wait(ScriptRun& run, std::string_view arg)
{
    if (ascii_upper(arg) == "KEY") {
        run.last_key = read_key();
        run.has_key = true;
    } else {
        pause(run.visit.script_budget, static_cast<std::uint16_t>(script_number(arg)));
    }
    return Flow::go_on;
}

// A command is a whole line (QUIT) or a name before "=" with its argument
// after it (FORE=14); the name matches in any case.
struct ScriptCommand {
    std::string_view name;
    bool takes_argument;
    Flow (*run)(ScriptRun& run, std::string_view arg);
};

constexpr ScriptCommand script_commands[] = {
    {"QUIT", false, command_quit},
    {"CLEAR", false, command_clear},
    {"FORE", true, command_fore},
    {"BACK", true, command_back},
    {"TEXT", true, command_text},
    {"SHOW", true, command_show},
    {"WAIT", true, command_wait},
    {"IFKEY", true, if_key},
    {"RUN", true, run_file},
    {"GOTO", true, go_to_label},
};

// Any other line, a label among them, does nothing.
Flow dispatch(ScriptRun& run, std::string_view line)
{
    const std::size_t eq = line.find('=');
    const bool takes_argument = eq != std::string_view::npos;
    const std::string name = ascii_upper(takes_argument ? line.substr(0, eq) : line);
    const std::string_view arg = takes_argument ? line.substr(eq + 1) : std::string_view();
    for (const ScriptCommand& command : script_commands) {
        if (command.takes_argument == takes_argument && command.name == name)
            return command.run(run, arg);
    }
    return Flow::go_on;
}

} // namespace

std::optional<Text> run_page_script(Visit& visit)
{
    ScriptRun run {visit};
    if (text_open_read(run.file, visit.script_path) != dos_ok) {
        set_foreground(12);
        write_line("Script " + std::string(visit.script_path.view()) + " not found.");
        press_a_key();
        return {};
    }
    for (;;) {
        Text line;
        io_check(text_read_line(run.file, line));
        Flow flow = take_step(visit.script_budget) ? dispatch(run, line) : too_long_exit();
        if (flow == Flow::stop || text_eof(run.file))
            break;
    }
    text_close(run.file);
    return run.next;
}

void run_help_scripts()
{
    Visit visit;
    visit.root = ".";
    visit.page = ".";
    visit.script_path = "vlhelp.scr";
    // A script RUN names in the door's directory is opened by its bare name.
    while (std::optional<Text> next = run_page_script(visit))
        visit.script_path = *next;
}
