// The programs as a sysop first meets them: --help and --version of the
// door, setup and rolvek, setup with its input closed, and dirlist.txt roots
// written the Linux way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/fault_checks.h"
#include "tests/e2e/harness.h"

namespace {

constexpr int start_ms = 10000;

} // namespace

// Each answer is on standard output at once, with exit code 0, whether
// standard input and output are a terminal or not; nothing else happens:
// no screen cleared, no file made, nothing waited for.
TEST(ProgramOptions, HelpAndVersionAnswerAtOnceAndDoNothingElse)
{
    struct Case {
        const char* binary;
        const char* argument;
        const char* shown;
    } cases[] = {
        {VISTREL_BINARY, "--help", "Usage: vistrel [/Pdir]"},
        {VISTREL_BINARY, "--version", "Vistrel 0.04 \u00df4\r\n"},
        {SETUP_BINARY, "--help", "Usage: vistrel-setup"},
        {SETUP_BINARY, "--version", "Vistrel setup 0.04 \u00df4\r\n"},
        {ROLVEK_BINARY, "--help", "Usage: rolvek [--dir DIR] VERB"},
        {ROLVEK_BINARY, "--version", "rolvek, the user editor of Vistrel 0.04 \u00df4\r\n"},
    };
    for (const Case& c : cases)
        for (bool console : {true, false}) {
            SCOPED_TRACE(std::string(c.binary) + " " + c.argument + (console ? " at a terminal" : " without one"));
            DoorDir dir;
            DoorRun run(dir, {.args = {c.argument}, .console = console, .caller = false, .binary = c.binary});
            EXPECT_EQ(run.wait_exit(1000), 0);
            EXPECT_EQ(run.standard_error(), "");
            for (const char* made : {"vistrel.log", "config.dat", "user.dat"})
                EXPECT_FALSE(dir.exists(made)) << made;
            if (console) {
                EXPECT_NE(run.console().raw().find(c.shown), std::string::npos) << run.console().raw();
                EXPECT_EQ(run.console().raw().find("\x1b[2J"), std::string::npos) << run.console().raw();
            }
        }
}

TEST(ProgramOptions, SetupWithItsInputClosedEndsWithAMessage)
{
    DoorDir dir;
    DoorRun setup(dir, {.console = false, .caller = false, .binary = SETUP_BINARY});
    EXPECT_EQ(setup.wait_exit(2000), 1);
    EXPECT_EQ(setup.standard_error(), "vistrel-setup: the input ended before Q (Save&Quit)\n");
    EXPECT_FALSE(dir.exists("config.dat"));
}

// "PAGES/" as a Linux sysop writes it finds the pages of PAGES, "HOMES\" as
// a DOS one does those of HOMES; a root that is not there is named in the
// log when the door starts.
TEST(PageRoots, TrailingSlashesAreTakenOffAndAMissingRootIsLogged)
{
    DoorDir dir;
    dir.copy_demo();
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\nNORIP\r\n");
    dir.write("DOOR.SYS", door_sys_file("John Doe", 45));
    dir.write("dirlist.txt", "PAGES/\r\nHOMES\\\r\nGONE/\r\n");
    dir.write("homes/ANN/index.txt", "Ann's own page\r\n");
    DoorRun door(dir, {});
    ASSERT_NO_FATAL_FAILURE(to_main_menu(door));
    door.caller_types("gPAGES/DEMO\r");
    ASSERT_TRUE(door.wait_caller("(W)elcome screen")) << door.caller().text();
    door.caller_types("q");
    ASSERT_TRUE(door.wait_caller("Command:")) << door.caller().text();
    door.caller_types("gHOMES/ANN\r");
    ASSERT_TRUE(door.wait_caller("Ann's own page")) << door.caller().text();
    door.hang_up();
    door.wait_exit(start_ms);
    const std::string log = dir.read("vistrel.log");
    EXPECT_NE(log.find("warning text=\"dirlist.txt line 3: GONE (" + dir.path() + "/GONE) does not exist\""),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("line 1:"), std::string::npos) << log;
    EXPECT_EQ(log.find("line 2:"), std::string::npos) << log;
}
