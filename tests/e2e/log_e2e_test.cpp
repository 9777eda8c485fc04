// The sysop's log of the real door: the events of one visit however it
// ends, a log that cannot be written, and ten nodes writing at once.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/fault_checks.h"
#include "tests/e2e/harness.h"
#include "tests/log_lines.h"

namespace {

constexpr int start_ms = 10000; // start-up, sanitizer builds included

// A door directory for remote callers of DOOR.SYS on COM1, one node
// directory each, the log where the door keeps it by default.
void remote_door(DoorDir& dir, const std::string& control_lines = "")
{
    dir.copy_demo();
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\nNORIP\r\n" + control_lines);
}

void add_node(DoorDir& dir, int node, const std::string& caller_name)
{
    dir.write("node" + std::to_string(node) + "/DOOR.SYS", door_sys_file(caller_name, 45));
}

DoorRun::Options node_options(int node)
{
    return {.args = {"/Pnode" + std::to_string(node), "/N" + std::to_string(node)}};
}

// The title, one visit of a page file, and back at the main menu.
void visit_a_page(DoorRun& door)
{
    ASSERT_NO_FATAL_FAILURE(to_main_menu(door));
    door.caller_types("g");
    ASSERT_TRUE(door.wait_caller("page to visit")) << door.caller().text();
    door.caller_types("pages/demo/about.txt\r");
    ASSERT_TRUE(door.wait_caller("Press a key...")) << door.caller().text();
    door.caller_types(" ");
    ASSERT_TRUE(door.wait_caller("Command:")) << door.caller().text();
}

struct Ending {
    const char* name;
    std::function<void(DoorRun&)> end;
    std::string end_line;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class OneVisit : public ::testing::TestWithParam<Ending> {};

} // namespace

// Start (node, caller, drop file, line), the page, and the end with its
// reason and exit code; the escape sequence in the caller's name from the
// drop file arrives in the log as text.
TEST_P(OneVisit, LogsStartPageAndEnd)
{
    DoorDir dir;
    remote_door(dir);
    add_node(dir, 7, "Eve \x1B[31mRed");
    DoorRun door(dir, node_options(7));
    visit_a_page(door);
    GetParam().end(door);
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(log_lines(dir.path() + "/vistrel.log"),
              (std::vector<std::string>{
                  "node=7 start caller=\"EVE ^[[31MRED\" drop_file=\"" + dir.path() + "/node7/DOOR.SYS\" line=COM1",
                  "node=7 page address=\"pages/demo/about.txt\" result=ok",
                  "node=7 " + GetParam().end_line,
              }));
}

INSTANTIATE_TEST_SUITE_P(
    SysopLog, OneVisit,
    ::testing::Values(Ending{"Quit", [](DoorRun& door) { door.caller_types("q"); }, "end reason=quit code=0"},
                      Ending{"HangUp", [](DoorRun& door) { door.hang_up(); }, "end reason=carrier-lost code=0"},
                      Ending{"Sigterm", [](DoorRun& door) { door.signal(SIGTERM); },
                             "end reason=signal signal=SIGTERM code=0"}),
    [](const ::testing::TestParamInfo<Ending>& ending) { return std::string(ending.param.name); });

// However the log fails, the caller's visit goes on to the end, and a door
// without a console terminal says why once on its standard error; a link
// planted at the log's place leads nowhere.
TEST(SysopLog, ALogThatCannotBeWrittenNeverStopsTheDoor)
{
    struct Case {
        const char* name;
        std::string control_line;
        std::function<void(const DoorDir&)> prepare;
    } cases[] = {
        {"the log is a directory", "", [](const DoorDir& d) { std::filesystem::create_directory(d.path() + "/vistrel.log"); }},
        {"a device", "LOGFILE /dev/full\r\n", [](const DoorDir&) {}},
        {"a directory that does not exist", "LOGFILE nowhere/vistrel.log\r\n", [](const DoorDir&) {}},
        {"a symbolic link to another file", "",
         [](const DoorDir& d) {
             d.write("victim.txt", "the victim's own\n");
             std::filesystem::create_symlink(d.path() + "/victim.txt", d.path() + "/vistrel.log");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DoorDir dir;
        remote_door(dir, c.control_line);
        add_node(dir, 1, "John Doe");
        c.prepare(dir);
        DoorRun::Options options = node_options(1);
        options.console = false;
        DoorRun door(dir, options);
        visit_a_page(door);
        door.caller_types("q");
        EXPECT_TRUE(door.wait_caller("Bye!")) << door.caller().text();
        EXPECT_EQ(door.wait_exit(), 0);
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nowhere"));
        const std::string told = door.standard_error();
        const std::string_view goes_on = "; the door goes on without its log.\n";
        const std::size_t said = told.find(goes_on);
        ASSERT_NE(said, std::string::npos) << told;
        EXPECT_EQ(told.find(goes_on, said + 1), std::string::npos) << "said once: " << told;
        if (dir.exists("victim.txt")) {
            EXPECT_EQ(dir.read("victim.txt"), "the victim's own\n");
            EXPECT_NE(told.find("LOGFILE vistrel.log: it is a symbolic link;"), std::string::npos) << told;
        }
    }
}

// Ten nodes visit pages in step, so their lines are written at the same
// moments: every line is whole, and each node's lines are its own, in order.
TEST(SysopLog, TenNodesAtOnceNeverMixTheirLines)
{
    constexpr int nodes = 10;
    constexpr int visits = 4;
    DoorDir dir;
    remote_door(dir);
    std::vector<std::unique_ptr<DoorRun>> doors;
    for (int node = 1; node <= nodes; ++node) {
        add_node(dir, node, "Caller" + std::to_string(node) + " Of-A-Rather-Long-Family-Name");
        doors.push_back(std::make_unique<DoorRun>(dir, node_options(node)));
    }
    // Each step: the keys to every node, then the text awaited from each.
    auto step = [&](const std::string& keys, const std::string& text) {
        for (auto& door : doors)
            door->caller_types(keys);
        for (auto& door : doors)
            ASSERT_TRUE(door->wait_caller(text, start_ms)) << door->caller().text();
    };
    step("", "Press a key");
    step(" ", "Command:");
    for (int v = 0; v < visits; ++v) {
        step("g", "page to visit");
        step("pages/demo/about.txt\r", "Press a key...");
        step(" ", "Command:");
    }
    step("q", "Bye!");
    for (auto& door : doors)
        EXPECT_EQ(door->wait_exit(), 0);

    const std::regex line_form(R"(node=(\d+) (start caller="CALLER\1 OF-A-RATHER-LONG-FAMILY-NAME" drop_file="/[^"]*/node\1/DOOR.SYS" line=COM1|page address="pages/demo/about.txt" result=ok|end reason=quit code=0))");
    std::map<int, std::vector<std::string>> events;
    const std::vector<std::string> lines = log_lines(dir.path() + "/vistrel.log");
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_form)) << line;
        events[std::stoi(m[1])].push_back(m[2].str().substr(0, m[2].str().find(' ')));
    }
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(nodes * (visits + 2)));
    std::vector<std::string> one_node {"start"};
    one_node.insert(one_node.end(), visits, "page");
    one_node.push_back("end");
    for (int node = 1; node <= nodes; ++node)
        EXPECT_EQ(events[node], one_node) << "node " << node;
}
