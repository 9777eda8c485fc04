// The real door on ptys: the sysop at the local console, the caller on COM1.
#include <gtest/gtest.h>

#include <termios.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"

namespace {

const std::string version = "Vistrel 0.04 \u00df4";

// A door directory with the demo's data and a DOOR.SYS caller on COM1.
void remote_door(DoorDir& dir, const std::string& driver_keyword)
{
    dir.copy_demo();
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\n" + driver_keyword + "\r\n");
    dir.write("DOOR.SYS", door_sys_file("John Doe", 45));
}

} // namespace

TEST(LocalDoor, LocalLogonShowsTitleMenuAndQuits)
{
    DoorDir dir;
    dir.copy_demo();
    DoorRun door(dir, {.caller = false});
    ASSERT_TRUE(door.wait_console("Local Logon")) << door.console().text();
    door.sysop_types("jean luc\r");
    ASSERT_TRUE(door.wait_console("Press a key")) << door.console().text();
    EXPECT_NE(door.console().text().find(version), std::string::npos);
    door.sysop_types(" ");
    ASSERT_TRUE(door.wait_console(version + " - Main Menu")) << door.console().text();
    EXPECT_TRUE(door.wait_console("(G)o to a page"));
    EXPECT_TRUE(door.wait_console("JEAN LUC"));             // the status line
    EXPECT_TRUE(door.wait_console("[Time Left: ")) << door.console().text();
    door.sysop_types("q");
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_NE(door.screen_dump().find("Bye!"), std::string::npos) << door.screen_dump();
}

class RemoteDoor : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(RemoteDoor, CallerSeesTitleAndMenuInColourAndHangsUp)
{
    auto [keyword, int14] = GetParam();
    DoorDir dir;
    remote_door(dir, keyword);
    DoorRun door(dir, {.env = {std::string("DOORPC_INT14=") + int14}});
    ASSERT_TRUE(door.wait_caller("Press a key", 8000)) << door.caller().text() << door.console().text();
    Terminal& caller = door.caller();
    // The title line in light cyan, the prompt in white.
    int title_row = 0;
    for (int r = 1; r <= 25; ++r)
        if (caller.row(r).find(version) != std::string::npos)
            title_row = r;
    ASSERT_GT(title_row, 0);
    EXPECT_EQ(caller.fore(32, title_row), 11);
    door.caller_types(" ");
    ASSERT_TRUE(door.wait_caller("Main Menu")) << caller.text();
    ASSERT_TRUE(door.wait_caller("Command:")) << caller.text();
    // "  (G)o to a page": brackets light blue, key light cyan, word cyan.
    int g_row = 0;
    for (int r = 1; r <= 25; ++r)
        if (caller.row(r).find("(G)o to a page") != std::string::npos)
            g_row = r;
    ASSERT_GT(g_row, 0);
    EXPECT_EQ(caller.fore(3, g_row), 9);
    EXPECT_EQ(caller.fore(4, g_row), 11);
    EXPECT_EQ(caller.fore(6, g_row), 3);
    EXPECT_TRUE(door.wait_caller("[Time Left: 4"));
    door.hang_up();
    EXPECT_EQ(door.wait_exit(1000), 0);
    EXPECT_NE(door.screen_dump().find("Carrier Dropped, returning to BBS."), std::string::npos) << door.screen_dump();
}

INSTANTIATE_TEST_SUITE_P(Drivers, RemoteDoor,
                         ::testing::Values(std::make_pair("", "none"), std::make_pair("FOSSIL", "fossil"),
                                           std::make_pair("DIGI", "digi")),
                         [](const auto& case_info) { return std::string(case_info.param.second); });

TEST(RemoteDoor, SocketWireCarriesTheCallerAndDropsCarrierOnClose)
{
    DoorDir dir;
    remote_door(dir, "");
    DoorRun door(dir, {.caller_on_pty = false});
    ASSERT_TRUE(door.wait_caller("Press a key", 8000)) << door.caller().text();
    door.caller_types(" ");
    ASSERT_TRUE(door.wait_caller("Command:")) << door.caller().text();
    door.hang_up();
    EXPECT_EQ(door.wait_exit(1000), 0);
}

TEST(RemoteDoor, HangUpWhileAFileIsShownEndsTheDoor)
{
    DoorDir dir;
    remote_door(dir, "");
    // A long help screen keeps the door busy sending when the line drops.
    std::string big;
    for (int i = 0; i < 40000; ++i)
        big += "\x1b[1;33mHelp line " + std::to_string(i) + "\r\n";
    dir.write("vlhelp.ans", big);
    DoorRun door(dir, {});
    ASSERT_TRUE(door.wait_caller("Press a key", 8000));
    door.caller_types(" ");
    ASSERT_TRUE(door.wait_caller("Command:"));
    door.caller_types("h");
    // Drawn at all: the screen may have scrolled it away already.
    ASSERT_TRUE(door.wait_until([&] { return door.caller().drew("Help line 1"); }));
    door.hang_up();
    EXPECT_EQ(door.wait_exit(1000), 0);
    EXPECT_NE(door.screen_dump().find("Carrier Dropped, returning to BBS."), std::string::npos) << door.screen_dump();
}

TEST(RemoteDoor, SigtermEndsInOrder)
{
    DoorDir dir;
    remote_door(dir, "");
    DoorRun door(dir, {});
    ASSERT_TRUE(door.wait_caller("Press a key", 8000));
    door.signal(SIGTERM);
    EXPECT_EQ(door.wait_exit(2000), 0);
}

// Every way the door ends puts the sysop's terminal back as it found it.
TEST(LocalDoor, EveryEndRestoresTheConsole)
{
    struct Case {
        const char* name;
        int signal_number;   // 0: the sysop presses Q
        bool broken_user_file;
        int exit_code;
    } cases[] = {
        {"quit", 0, false, 0},
        {"SIGHUP", SIGHUP, false, 0},
        {"SIGTERM", SIGTERM, false, 0},
        {"SIGINT", SIGINT, false, 0},
        {"I/O error exit", 0, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorDir dir;
        dir.copy_demo();
        if (c.broken_user_file) {
            // A directory where user.dat should be: it can be neither opened
            // nor created anew, which ends the door through the error exit.
            std::filesystem::remove(dir.path() + "/user.dat");
            std::filesystem::create_directory(dir.path() + "/user.dat");
        }
        DoorRun door(dir, {.caller = false});
        ASSERT_TRUE(door.wait_console("Local Logon")) << door.console().text();
        door.sysop_types("\r");
        if (c.broken_user_file) {
            EXPECT_EQ(door.wait_exit(), c.exit_code) << door.screen_dump();
            EXPECT_NE(door.screen_dump().find("Runtime error 005"), std::string::npos) << door.screen_dump();
        } else {
            ASSERT_TRUE(door.wait_console("Press a key")) << door.console().text();
            door.sysop_types(" ");
            ASSERT_TRUE(door.wait_console("Command:")) << door.console().text();
            if (c.signal_number)
                door.signal(c.signal_number);
            else
                door.sysop_types("q");
            EXPECT_EQ(door.wait_exit(), c.exit_code) << door.screen_dump();
        }
        const termios settings = door.console_settings();
        EXPECT_EQ(settings.c_lflag & (ECHO | ICANON), tcflag_t(ECHO | ICANON));
    }
}
