// Page scripts that never wait for the caller, through the real door: a
// script that spins, two that hand over to each other, one that writes
// text without end, one whose every jump searches a long script and one
// that pauses between its few lines.  Each
// is stopped with its message, or ends at once with the sysop's F10, the
// caller's hang-up (pty or socket) or SIGTERM, on each serial driver.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "tests/e2e/fault_checks.h"
#include "tests/e2e/harness.h"

namespace {

const std::string stop_message = "Script stopped: it ran too long without waiting for a key.";

struct Script {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // of the page PAGES/LOOP
    const char* mark;  // what the script writes first
    bool still_running; // certainly still running when the mark arrives
    int clock_rate = 1; // how much faster than the host's the door's clocks run
};

std::string long_search_script()
{
    std::string script = "TEXT=spinning\r\nGOTO=END\r\n";
    for (int i = 0; i < 100000; ++i)
        script += "REM\r\n";
    return script + "#END\r\nGOTO=END\r\n";
}

const Script spinning {"spinning", {{"index.scr", "TEXT=spinning\r\n#SPIN\r\nGOTO=SPIN\r\n"}}, "spinning", false};
const Script ping_pong {"ping_pong", {{"index.scr", "TEXT=ping\r\nRUN=B.SCR\r\n"}, {"b.scr", "RUN=INDEX.SCR\r\n"}}, "ping", false};
const Script endless_text {"endless_text", {{"index.scr", "#LOOP\r\nTEXT=looping\r\nGOTO=LOOP\r\n"}}, "looping", false};
// Its 2 s of processor time leave no doubt that the events below arrive
// while it runs, with no key wait anywhere.
const Script long_search {"long_search", {{"index.scr", long_search_script()}}, "spinning", true};
// 65.5 s a pass and hardly a line run: its five minutes on the clock,
// which runs 120 times as fast here, are up after 2.5 s.
const Script pausing {"pausing", {{"index.scr", "TEXT=pausing\r\n#A\r\nWAIT=-1\r\nGOTO=A\r\n"}}, "pausing", true, 120};

enum class Event { stopped, f10, pty_hang_up, socket_hang_up, sigterm };

struct Driver {
    const char* name;
    const char* control_keyword;
    const char* int14;
};

const Driver uart {"uart", "", "none"};
const Driver fossil {"fossil", "FOSSIL", "fossil"};
const Driver digi {"digi", "DIGI", "digi"};

struct Case {
    const Script* script;
    Event event;
    const Driver* driver;
};

const char* event_name(Event e)
{
    switch (e) {
    case Event::stopped: return "stopped";
    case Event::f10: return "f10";
    case Event::pty_hang_up: return "pty_hang_up";
    case Event::socket_hang_up: return "socket_hang_up";
    case Event::sigterm: return "sigterm";
    }
    return "";
}

// Every script with every event, the drivers taking turns so that each
// meets each script and each event; the script that is surely running
// meets both hang-ups on every driver.
std::vector<Case> cases()
{
    const Script* scripts[] = {&spinning, &ping_pong, &endless_text, &long_search, &pausing};
    const Event events[] = {Event::stopped, Event::f10, Event::pty_hang_up, Event::socket_hang_up, Event::sigterm};
    const Driver* drivers[] = {&uart, &fossil, &digi};
    std::vector<Case> all;
    for (std::size_t s = 0; s < std::size(scripts); ++s)
        for (std::size_t e = 0; e < std::size(events); ++e)
            all.push_back({scripts[s], events[e], drivers[(s + e) % 3]});
    for (Event hang_up : {Event::pty_hang_up, Event::socket_hang_up})
        for (const Driver* d : drivers)
            if (std::find_if(all.begin(), all.end(), [&](const Case& c) {
                    return c.script == &long_search && c.event == hang_up && c.driver == d;
                }) == all.end())
                all.push_back({&long_search, hang_up, d});
    return all;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.script->name << ", " << event_name(c.event) << ", " << c.driver->name; }

std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    const Case& c = info.param;
    return std::string(c.script->name) + "_" + event_name(c.event) + "_" + c.driver->name;
}

class RunawayScript : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Scripts, RunawayScript, ::testing::ValuesIn(cases()), case_name);

} // namespace

TEST_P(RunawayScript, IsStoppedOrEndsTheDoorAtOnce)
{
    const Case& c = GetParam();
    DoorDir dir;
    caller_door(dir, "");
    dir.write("DOOR.CTL", std::string("BBSTYPE DOORSYS\r\n") + c.driver->control_keyword + "\r\n");
    for (const auto& [name, content] : c.script->files)
        dir.write("pages/LOOP/" + name, content);
    std::vector<std::string> env = {std::string("DOORPC_INT14=") + c.driver->int14};
    if (c.script->clock_rate != 1)
        for (const std::string& setting : fast_clock_env(c.script->clock_rate))
            env.push_back(setting);
    DoorRun door(dir, {.env = env, .caller_on_pty = c.event != Event::socket_hang_up});
    Caller caller(door);
    ASSERT_TRUE(caller.enter()) << door.caller().text() << door.console().text();
    caller.type("g");
    ASSERT_TRUE(caller.expect("Enter the address of the page to visit"));
    caller.type("pages/loop\r");
    // What the script wrote reaches the caller while it runs.
    ASSERT_TRUE(caller.expect(c.script->mark)) << door.caller().text();

    switch (c.event) {
    case Event::stopped: {
        ASSERT_TRUE(caller.expect(stop_message, 10000)) << door.caller().text();
        ASSERT_TRUE(caller.expect("Press a key"));
        for (int row = 1; row <= 25; ++row) {
            if (door.caller().row(row) == stop_message) {
                EXPECT_EQ(door.caller().fore(1, row), 12); // light red, as the other errors
            }
        }
        // The processor is idle again at the key wait.
        double before = door.cpu_seconds();
        pace(door, 1000);
        EXPECT_LT(door.cpu_seconds() - before, 0.3);
        caller.type(" ");
        ASSERT_TRUE(caller.expect("Command: ")) << door.caller().text();
        caller.type("q");
        break;
    }
    case Event::f10: door.sysop_types("\x1b[21~"); break;
    case Event::pty_hang_up:
    case Event::socket_hang_up: door.hang_up(); break;
    case Event::sigterm: door.signal(SIGTERM); break;
    }
    // Within a second; the bound allows for a slow machine.
    int code = door.wait_exit(3000);
    ASSERT_EQ(code, 0) << door.screen_dump();
    expect_orderly_end(door, code);
    if (c.event == Event::pty_hang_up || c.event == Event::socket_hang_up) {
        EXPECT_NE(door.screen_dump().find("Carrier Dropped, returning to BBS."), std::string::npos) << door.screen_dump();
    }
    if (c.script->still_running && c.event != Event::stopped) {
        EXPECT_EQ(door.caller().raw().find(stop_message), std::string::npos) << "the event came only at the key wait";
    }
}

// A named pipe would hold the door in its open for good: it counts as
// missing, also behind a link, and the page's file list is shown.
TEST(PageIndex, PipeNamedIndexAnsIsMissing)
{
    DoorDir dir;
    caller_door(dir, "");
    dir.write("pages/FIFO/A.DOC", "12");
    ASSERT_EQ(mkfifo((dir.path() + "/pages/FIFO/index.ans").c_str(), 0644), 0);
    ASSERT_EQ(symlink("index.ans", (dir.path() + "/pages/FIFO/index.asc").c_str()), 0);
    DoorRun door(dir, {});
    Caller caller(door);
    ASSERT_TRUE(caller.enter()) << door.caller().text();
    caller.type("g");
    ASSERT_TRUE(caller.expect("Enter the address of the page to visit"));
    caller.type("pages/fifo\r");
    ASSERT_TRUE(caller.expect("List of files in pages/fifo")) << door.caller().text();
    ASSERT_TRUE(caller.expect("Press a key")) << door.caller().text();
    std::string list = door.caller().text();
    EXPECT_NE(list.find("A.DOC"), std::string::npos) << list;
    EXPECT_EQ(list.find("index"), std::string::npos) << list;
    caller.type(" ");
    ASSERT_TRUE(caller.expect("Command: "));
    caller.type("q");
    EXPECT_EQ(door.wait_exit(), 0);
}
