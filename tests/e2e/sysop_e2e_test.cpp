// The real door with the sysop at the local console and a caller on COM1:
// the status line, the sysop's function keys, the chat, the time limit and
// the plug-in hand-off with the door started again by a BBS-style batch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/e2e/fault_checks.h"
#include "tests/e2e/harness.h"
#include "tests/log_lines.h"

namespace {

// Start-up includes the RIP probe of a terminal that never answers.
constexpr int start_ms = 10000;

const std::string version = "Vistrel 0.04 \u00df4";

void remote_door(DoorDir& dir, int minutes, const std::string& more_control = "")
{
    dir.copy_demo();
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\nBBSNAME Test BBS\r\nSYSOPFIRST Sam\r\nSYSOPLAST Sysop\r\n" + more_control);
    dir.write("DOOR.SYS", door_sys_file("John Doe", minutes));
}

// The screen column (1-based) at a byte offset of a UTF-8 row.
int column_at(const std::string& row, std::size_t offset)
{
    int column = 1;
    for (std::size_t i = 0; i < offset && i < row.size(); ++i)
        if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80)
            ++column;
    return column;
}

// The clock at column 74 of the local status line, as minutes and seconds.
bool status_clock(Terminal& console, int& minutes, int& seconds)
{
    std::smatch m;
    std::string row = console.row(25);
    if (!std::regex_search(row, m, std::regex(R"((\d+):(\d\d)$)")) ||
        column_at(row, static_cast<std::size_t>(m.position(0))) != 74)
        return false;
    minutes = std::stoi(m[1]);
    seconds = std::stoi(m[2]);
    return true;
}

int row_holding(const Terminal& t, const std::string& text)
{
    for (int r = 1; r <= 25; ++r)
        if (t.row(r).find(text) != std::string::npos)
            return r;
    return 0;
}

// The whole main menu, down to its prompt, arrived after the mark.
bool menu_drawn_since(const Terminal& t, std::size_t mark)
{
    std::size_t header = t.raw().find("Main Menu", mark);
    return header != std::string::npos && t.raw().find("Command: ", header) != std::string::npos;
}


std::size_t count_of(const std::string& haystack, const std::string& needle, std::size_t from = 0)
{
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle, from); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

// Writes a BBS-style batch that runs the door and, after a hand-off, keeps
// copies of out.inf and out.bat, runs the other steps given, runs out.bat
// with sh (without its CR) and starts the door again; returns the options
// that start it in place of the door.
DoorRun::Options bbs_batch(const DoorDir& dir, const std::string& between_runs, bool caller)
{
    dir.write("bbs.sh",
              "\"$DOOR\" || exit $?\n"
              "[ -f out.bat ] || exit 0\n"
              "cp out.inf seen.inf && cp out.bat seen.bat\n" +
                  between_runs +
                  "tr -d '\\r' < out.bat | sh > plugin.out\n"
                  "exec \"$DOOR\"\n");
    return {.args = {"bbs.sh"}, .env = {std::string("DOOR=") + VISTREL_BINARY}, .caller = caller, .binary = "/bin/sh"};
}

// F1 and F2 as each kind of local terminal sends them; F7, F8 and F10 are
// the same on both.
struct FunctionKeys {
    const char* name;
    const char* f1;
    const char* f2;
};

const FunctionKeys xterm_keys {"xterm", "\x1bOP", "\x1bOQ"};
const FunctionKeys linux_keys {"linux", "\x1b[[A", "\x1b[[B"};
const char* const f7 = "\x1b[18~";
const char* const f8 = "\x1b[19~";
const char* const f10 = "\x1b[21~";

void PrintTo(const FunctionKeys& keys, std::ostream* out) { *out << keys.name; }

class SysopKeys : public ::testing::TestWithParam<FunctionKeys> {};

INSTANTIATE_TEST_SUITE_P(Terminals, SysopKeys, ::testing::Values(xterm_keys, linux_keys),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace

TEST_P(SysopKeys, F1ShowsTheKeyHelpOnTheLocalStatusLineOnly)
{
    DoorDir dir;
    remote_door(dir, 45);
    DoorRun door(dir, {});
    to_main_menu(door);
    Terminal& console = door.console();
    ASSERT_TRUE(door.wait_until([&] { return console.row(25).find("JOHN DOE") == 0; })) << console.text();
    // The title is centred on column 40: 24 characters from column 28.
    EXPECT_EQ(console.row(25).find(version + " - Node 1"), 27u) << console.row(25);
    EXPECT_EQ(console.back(1, 25), 1);  // grey on blue by default
    EXPECT_EQ(console.fore(1, 25), 7);

    const std::string help = " F1=Help Toggle \u2502 F2=Chat \u2502 F7=+5Min \u2502 F8=-5Min \u2502 F10=Eject \u2502";
    door.sysop_types(GetParam().f1);
    // The clock comes back at column 74 beside the help at the next refresh.
    int minutes = 0, seconds = 0;
    ASSERT_TRUE(door.wait_until(
        [&] { return console.row(25).find(help) == 0 && status_clock(console, minutes, seconds); }))
        << console.row(25);
    EXPECT_EQ(minutes, 44);

    // The second press leaves the caller's name and the title to come back.
    door.sysop_types(GetParam().f1);
    ASSERT_TRUE(door.wait_until([&] { return console.row(25).find("JOHN DOE") == 0; })) << console.row(25);
    EXPECT_NE(console.row(25).find(version + " - Node 1"), std::string::npos) << console.row(25);

    EXPECT_EQ(door.caller().raw().find("F1=Help"), std::string::npos);
    EXPECT_EQ(door.caller().raw().find("JOHN DOE"), std::string::npos);  // the status line never reaches the line
    door.caller_types("q");
    EXPECT_EQ(door.wait_exit(), 0);
}

TEST_P(SysopKeys, F2ChatsInBothColoursWrapsLongLinesAndEscRedrawsTheMenu)
{
    DoorDir dir;
    remote_door(dir, 45);
    DoorRun door(dir, {});
    to_main_menu(door);
    Terminal& caller = door.caller();
    Terminal& console = door.console();

    door.sysop_types(GetParam().f2);
    const std::string heading = " The SYSOP wants to chat with you.       [ESC] to exit.";
    ASSERT_TRUE(door.wait_caller(heading)) << caller.text();
    ASSERT_TRUE(door.wait_console(heading)) << console.text();
    EXPECT_EQ(row_holding(caller, heading), 19);
    EXPECT_EQ(caller.fore(2, 19), 0);
    EXPECT_EQ(caller.back(2, 19), 6);
    EXPECT_EQ(caller.back(80, 19), 6);  // the band runs to the end of the row

    // The sysop types a line that runs past column 75: "moving" passes the
    // wrap column and goes whole to the next row.
    std::string words;
    for (int i = 0; i < 14; ++i)
        words += "word ";
    door.sysop_types(words + "moving on\r");
    for (Terminal* t : {&caller, &console}) {
        ASSERT_TRUE(door.wait_until([&] { return t->row(21) == "moving on"; })) << t->text();
        EXPECT_EQ(t->row(20), "\u00bb" + words.substr(0, words.size() - 1)) << t->text();
        EXPECT_EQ(t->fore(2, 20), 11);
        EXPECT_EQ(t->fore(1, 21), 11);
    }

    // The caller answers on the next line, in yellow.
    door.caller_types("hello sysop");
    for (Terminal* t : {&caller, &console}) {
        ASSERT_TRUE(door.wait_until([&] { return t->row(22) == "\u00bbhello sysop"; })) << t->text();
        EXPECT_EQ(t->fore(2, 22), 14);
        EXPECT_EQ(t->fore(12, 22), 14);
    }

    // ESC from the caller ends the chat; the menu is drawn again in full.
    std::size_t mark = caller.raw().size();
    door.caller_types("\x1b");
    ASSERT_TRUE(door.wait_until([&] { return menu_drawn_since(caller, mark); })) << caller.text();
    EXPECT_EQ(count_of(caller.raw(), "Main Menu", mark), 1u);
    EXPECT_EQ(caller.text().find("SYSOP wants"), std::string::npos) << caller.text();
    EXPECT_EQ(caller.text().find("hello sysop"), std::string::npos) << caller.text();
    EXPECT_NE(caller.text().find("(G)o to a page"), std::string::npos) << caller.text();
    EXPECT_TRUE(door.wait_until([&] {
        return console.text().find("SYSOP wants") == std::string::npos &&
               console.text().find("(G)o to a page") != std::string::npos;
    })) << console.text();

    // The sysop's own ESC ends a chat as well.
    door.sysop_types(GetParam().f2);
    ASSERT_TRUE(door.wait_caller(heading)) << caller.text();
    mark = caller.raw().size();
    door.sysop_types("\x1b");
    ASSERT_TRUE(door.wait_until([&] { return menu_drawn_since(caller, mark); })) << caller.text();
    EXPECT_EQ(caller.text().find("SYSOP wants"), std::string::npos) << caller.text();

    door.caller_types("q");
    EXPECT_EQ(door.wait_exit(), 0);
}

TEST(SysopKeys, F7ThreeTimesAddsFifteenMinutesToTheClockAndThePrompt)
{
    DoorDir dir;
    remote_door(dir, 45);
    DoorRun door(dir, {});
    to_main_menu(door);
    EXPECT_NE(door.caller().text().find("[Time Left: 45 min.] Command:"), std::string::npos) << door.caller().text();
    int minutes = 0, seconds = 0;
    ASSERT_TRUE(door.wait_until([&] { return status_clock(door.console(), minutes, seconds); }));
    EXPECT_EQ(minutes, 44);

    door.sysop_types(std::string(f7) + f7 + f7);
    ASSERT_TRUE(door.wait_until([&] { return status_clock(door.console(), minutes, seconds) && minutes >= 59; }))
        << door.console().row(25);
    EXPECT_EQ(minutes, 59);

    // A key that no entry uses draws the menu and its prompt again.
    std::size_t mark = door.caller().raw().size();
    door.caller_types("z");
    ASSERT_TRUE(door.wait_until([&] { return menu_drawn_since(door.caller(), mark); }));
    EXPECT_NE(door.caller().text().find("[Time Left: 60 min.] Command:"), std::string::npos) << door.caller().text();
    door.caller_types("q");
    EXPECT_EQ(door.wait_exit(), 0);
}

// With or without the status line, taking the caller's last minutes ends
// the session at once: a line end, no message, exit code 0.
class TimeLimit : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(StatusLine, TimeLimit, ::testing::Values("STATUS ON\r\n", "STATUS OFF\r\n"),
                         [](const auto& p) { return std::string(p.index == 0 ? "On" : "Off"); });

TEST_P(TimeLimit, F8TakingTheLastMinutesEndsTheSessionWithoutAMessage)
{
    DoorDir dir;
    remote_door(dir, 5, GetParam());
    DoorRun door(dir, {});
    to_main_menu(door);
    EXPECT_NE(door.caller().text().find("[Time Left: 5 min.]"), std::string::npos) << door.caller().text();
    std::size_t mark = door.caller().raw().size();
    door.sysop_types(f8);
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(door.caller().raw().substr(mark), "\r\n\x1B[0m"); // the colours reset as the line goes back
    EXPECT_EQ(door.caller_line_settings().c_cflag & HUPCL, 0u);
}

// Nobody types at the main menu: the time limit alone wakes the door and
// ends the session, whether the status line wakes it every second or not
// (no inactivity limit comes first).  The clock runs 300 times as fast, so
// the 30 minutes are up six seconds after the start.
TEST_P(TimeLimit, AnIdleDoorEndsWhenTheTimeIsUp)
{
    DoorDir dir;
    remote_door(dir, 30, std::string(GetParam()) + "INACTIVITY 0\r\n");
    DoorRun door(dir, {.env = fast_clock_env(300)});
    to_main_menu(door);
    // The prompt's last space may come in a read of its own.
    ASSERT_TRUE(door.wait_until([&] { return door.caller().raw().ends_with("Command: "); }));
    std::size_t mark = door.caller().raw().size();
    EXPECT_EQ(door.wait_exit(30000), 0);
    EXPECT_EQ(door.caller().raw().substr(mark), "\r\n\x1B[0m");
}

TEST(SysopKeys, F10DuringAChatEjectsTheCallerAndLeavesTheLineUp)
{
    DoorDir dir;
    remote_door(dir, 45);
    DoorRun door(dir, {});
    to_main_menu(door);
    door.sysop_types(xterm_keys.f2);
    ASSERT_TRUE(door.wait_caller("SYSOP wants to chat")) << door.caller().text();
    door.caller_types("hi");
    ASSERT_TRUE(door.wait_caller("\u00bbhi"));
    std::size_t mark = door.caller().raw().size();
    door.sysop_types(f10);
    EXPECT_EQ(door.wait_exit(), 0);
    // Two line ends, then the line is released without a hang-up.
    std::string tail = door.caller().raw().substr(mark);
    EXPECT_EQ(tail.find("\r\n\r\n"), 0u) << tail;
    EXPECT_EQ(door.caller_line_settings().c_cflag & HUPCL, 0u);
}

// The hand-off across two runs: the caller picks the demo plug-in, the
// BBS's batch runs out.bat and starts the door again, and the caller is
// back at the main menu with the same name and the minutes of the hand-off.
TEST(PluginRoundTrip, HandOffRunsOutBatAndTheDoorResumesAtTheMainMenu)
{
    DoorDir dir;
    remote_door(dir, 45);
    DoorRun door(dir, bbs_batch(dir, "", true));
    to_main_menu(door);
    Terminal& caller = door.caller();
    EXPECT_NE(caller.text().find("(P) Example plug-in"), std::string::npos) << caller.text();

    door.sysop_types(f7);  // the hand-off carries the adjusted minutes
    int minutes = 0, seconds = 0;
    ASSERT_TRUE(door.wait_until([&] { return status_clock(door.console(), minutes, seconds) && minutes >= 49; }));
    std::size_t caller_mark = caller.raw().size();
    door.caller_types("p");

    ASSERT_TRUE(door.wait_console("Returning from plugin", start_ms)) << door.console().text();
    std::size_t console_mark = door.console().raw().rfind("Returning from plugin");
    ASSERT_TRUE(door.wait_until([&] { return menu_drawn_since(caller, caller_mark); }, start_ms)) << caller.text();
    EXPECT_EQ(caller.raw().find("Press a key", caller_mark), std::string::npos) << "title screen shown again";
    EXPECT_NE(caller.text().find(version + " - Main Menu"), std::string::npos) << caller.text();
    EXPECT_NE(caller.text().find("[Time Left: 50 min.] Command:"), std::string::npos) << caller.text();
    ASSERT_TRUE(door.wait_until([&] { return door.console().raw().find("JOHN DOE", console_mark) != std::string::npos; }))
        << door.console().text();

    // The nine lines, then node 1, DOOR.SYS (kind 11) and no /P directory.
    EXPECT_EQ(dir.read("seen.inf"), "1\r\n38400\r\n50\r\nJOHN\r\nDOE\r\nTest BBS\r\nSam\r\nSysop\r\n3\r\n1\r\n11\r\n\r\n");
    EXPECT_EQ(dir.read("seen.bat"), "echo Plug-in started for JOHN DOE, 50 minutes left, COM1 at 38400 bps\r\n");
    EXPECT_EQ(dir.read("plugin.out"), "Plug-in started for JOHN DOE, 50 minutes left, COM1 at 38400 bps\n");
    EXPECT_FALSE(dir.exists("out.inf"));
    EXPECT_FALSE(dir.exists("out.bat"));

    door.caller_types("q");
    ASSERT_TRUE(door.wait_caller("Bye!"));
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_FALSE(dir.exists("out.inf"));
    EXPECT_FALSE(dir.exists("out.bat"));
}

// A caller whose name is options of the plug-in program: "ls -R -A" would
// list the door's directory tree; out.bat hands the words over as names.
TEST(PluginRoundTrip, ACallerNameStartingWithADashIsNoOptionOfThePlugIn)
{
    DoorDir dir;
    remote_door(dir, 45, "NORIP\r\n");
    dir.write("DOOR.SYS", door_sys_file("-R -A", 45));
    dir.write("LIST.VLP", "L\r\nList\r\nls %U\r\n");
    DoorRun door(dir, {});
    to_main_menu(door);
    door.caller_types("l");
    EXPECT_EQ(door.wait_exit(start_ms), 0);
    EXPECT_EQ(dir.read("out.bat"), "ls _R _A\r\n");
}

// A sysop at the console with the usual COM port in the control file: the
// hand-off must resume a local session, not wait for a caller on that port.
TEST(PluginRoundTrip, LocalSessionResumesLocal)
{
    DoorDir dir;
    dir.copy_demo();
    dir.write("DOOR.CTL", "BBSTYPE LOCAL\r\nCOMPORT 1\r\nBBSNAME Home Board\r\nSYSOPFIRST Sam\r\nSYSOPLAST Sysop\r\n");
    DoorRun door(dir, bbs_batch(dir, "", false));
    ASSERT_TRUE(door.wait_console("Local Logon", start_ms)) << door.console().text();
    door.sysop_types("\r");
    ASSERT_TRUE(door.wait_console("Press a key")) << door.console().text();
    door.sysop_types(" ");
    ASSERT_TRUE(door.wait_console("Command:")) << door.console().text();
    door.sysop_types(f7);  // the record carries 125 minutes, a new local logon 120
    int minutes = 0, seconds = 0;
    ASSERT_TRUE(door.wait_until([&] { return status_clock(door.console(), minutes, seconds) && minutes >= 124; }));
    const std::size_t mark = door.console().raw().size();
    door.sysop_types("p");
    // The local logon asks again, as on any start; the same name resumes.
    ASSERT_TRUE(door.wait_until([&] { return door.console().raw().find("Local Logon", mark) != std::string::npos; },
                                start_ms))
        << door.console().text();
    door.sysop_types("\r");
    ASSERT_TRUE(door.wait_console("[Time Left: 125 min.] Command:", start_ms)) << door.console().text();
    EXPECT_EQ(door.console().raw().find("Press a key", mark), std::string::npos) << "title screen shown again";
    EXPECT_EQ(dir.read("seen.inf"),
              "0\r\n0\r\n125\r\nSAM\r\nSYSOP\r\nHome Board\r\nSam\r\nSysop\r\n3\r\n1\r\n1\r\n\r\n");
    door.sysop_types("q");
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_NE(door.screen_dump().find("Bye!"), std::string::npos) << door.screen_dump();
}

// out.inf and out.bat each found alone at a start: out.inf resumes its own
// caller (and the title screen still shows); out.bat alone only skips the
// title screen.  Either file is gone afterwards.
struct LeftOver {
    const char* name;
    bool inf;
    bool bat;
    int minutes;   // at the prompt
    bool title;
};

class LeftOverHandOff : public ::testing::TestWithParam<LeftOver> {};

INSTANTIATE_TEST_SUITE_P(Files, LeftOverHandOff,
                         ::testing::Values(LeftOver {"OutInfOnly", true, false, 33, true},
                                           LeftOver {"OutBatOnly", false, true, 45, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_P(LeftOverHandOff, StartsAsTheFilesPresentSay)
{
    const LeftOver& c = GetParam();
    DoorDir dir;
    remote_door(dir, 45);
    if (c.inf)
        dir.write("out.inf", "1\r\n38400\r\n33\r\nJOHN\r\nDOE\r\nTest BBS\r\nSam\r\nSysop\r\n3\r\n1\r\n11\r\n\r\n");
    if (c.bat)
        dir.write("out.bat", "echo\r\n");
    DoorRun door(dir, {});
    if (c.title)
        to_main_menu(door);
    else
        ASSERT_TRUE(door.wait_caller("Command:", start_ms)) << door.caller().text();
    EXPECT_EQ(door.caller().raw().find("Press a key") != std::string::npos, c.title);
    const std::string prompt = "[Time Left: " + std::to_string(c.minutes) + " min.] Command:";
    EXPECT_NE(door.caller().text().find(prompt), std::string::npos) << door.caller().text();
    ASSERT_TRUE(door.wait_until([&] { return door.console().row(25).find("JOHN DOE") == 0; })) << door.console().text();
    EXPECT_FALSE(dir.exists("out.inf"));
    EXPECT_FALSE(dir.exists("out.bat"));
    door.caller_types("q");
    EXPECT_EQ(door.wait_exit(), 0);
}

// Two nodes share the door directory, on a host that never runs out.bat:
// node 1's caller hands off to the plug-in, and the record waits there for
// whatever start comes next.  Only node 1 with the same caller, within the
// minutes the record carries, takes it up; every other start removes it
// and starts as its own drop file says.
TEST(PluginRoundTrip, HandOffIsOnlyTakenUpByTheSameNodeForTheSameCaller)
{
    DoorDir dir;
    dir.copy_demo();
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\nBBSNAME Test BBS\r\nSYSOPFIRST Sam\r\nSYSOPLAST Sysop\r\n");
    auto node = [&](int n) {
        const std::string number = std::to_string(n);
        return std::vector<std::string> {"/N" + number, "/P" + dir.path() + "/node" + number};
    };
    dir.write("node1/DOOR.SYS", door_sys_file("John Doe", 45));
    dir.write("node2/DOOR.SYS", door_sys_file("Mary Major", 30));
    {
        DoorRun door(dir, {.args = node(1)});
        to_main_menu(door);
        door.sysop_types(f7);  // the record carries 50 minutes, the drop file 45
        int minutes = 0, seconds = 0;
        ASSERT_TRUE(door.wait_until([&] { return status_clock(door.console(), minutes, seconds) && minutes >= 49; }));
        door.caller_types("p");
        ASSERT_EQ(door.wait_exit(start_ms), 0);
    }
    const std::string record = dir.read("out.inf");
    const std::string batch = dir.read("out.bat");

    const std::string other = "out.inf was left for another caller or node: removed";
    const std::string stale = "out.inf is older than the minutes it carries: removed";
    const std::string resumed = "Returning from plugin";
    struct Start {
        const char* name;
        int node;
        const char* caller;   // node 1's drop file (node 2's is Mary Major's)
        int minutes_in_drop_file;
        int age_minutes;      // of the record
        const char* status;   // the caller on the status line
        int minutes;          // at the prompt
        const std::string& console_line;
    } starts[] = {
        {"node 2, another caller", 2, "John Doe", 45, 0, "MARY MAJOR", 30, other},
        {"node 1, another caller", 1, "Mary Major", 30, 0, "MARY MAJOR", 30, other},
        {"node 1, same caller, record gone stale", 1, "John Doe", 45, 51, "JOHN DOE", 45, stale},
        {"node 1, same caller at once", 1, "John Doe", 45, 0, "JOHN DOE", 50, resumed},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        dir.write("node1/DOOR.SYS", door_sys_file(start.caller, start.minutes_in_drop_file));
        dir.write("out.inf", record);
        dir.write("out.bat", batch);
        std::filesystem::last_write_time(dir.path() + "/out.inf", std::filesystem::file_time_type::clock::now() -
                                                                      std::chrono::minutes(start.age_minutes));
        DoorRun door(dir, {.args = node(start.node)});
        Terminal& caller = door.caller();
        const std::string prompt = "[Time Left: " + std::to_string(start.minutes) + " min.] Command:";
        ASSERT_TRUE(door.wait_caller(prompt, start_ms)) << caller.text() << door.console().text();
        ASSERT_TRUE(door.wait_until([&] { return door.console().row(25).find(start.status) == 0; }))
            << door.console().row(25);
        EXPECT_TRUE(door.console().drew(start.console_line)) << door.console().raw();
        EXPECT_EQ(door.console().drew(resumed), &start.console_line == &resumed);
        EXPECT_FALSE(dir.exists("out.inf"));
        door.caller_types("q");
        EXPECT_EQ(door.wait_exit(), 0);
        // The sysop's log says what the screen said, before the run's start line.
        const std::vector<std::string> log = log_lines(dir.path() + "/vistrel.log");
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[log.size() - 3], "node=" + std::to_string(start.node) + " notice text=\"" + start.console_line + "\"");
        EXPECT_TRUE(log[log.size() - 2].starts_with("node=" + std::to_string(start.node) + " start ")) << log[log.size() - 2];
    }
}
