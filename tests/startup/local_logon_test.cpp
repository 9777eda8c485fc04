#include "platform/keyboard.h"
#include "startup/local_logon.h"
#include "startup_fixture.h"

class LocalLogonTest : public StartupTest {
protected:
    // The local logon with the typed keys, after the control file and the
    // command line have been read.
    int logon(std::string keys, std::vector<std::string> arguments = {"/L"})
    {
        write_file("DOOR.CTL", lines({"SYSOPFIRST Jean", "SYSOPLAST Luc Picard"}));
        return run(std::move(arguments), [keys] {
            keyboard_feed(keys);
            read_control_file("DOOR.CTL");
            read_caller_info();
        });
    }
};

TEST_F(LocalLogonTest, FramedTitleAndPrompt)
{
    ASSERT_EQ(logon("\r"), returned);
    const std::string screen = screen_dump_text();
    EXPECT_NE(screen.find("┌───────────────────────────────┐\n│          Local Logon          │\n"
                          "└───────────────────────────────┘"),
              std::string::npos)
        << screen;
    EXPECT_TRUE(screen_shows("Please enter your name below (or leave blank for Jean Luc Picard):\n>"));
}

TEST_F(LocalLogonTest, EmptyAnswerIsTheSysop)
{
    ASSERT_EQ(logon("\r"), returned);
    const DoorSession& s = door_session;
    EXPECT_EQ(s.caller_first_name, "JEAN");
    EXPECT_EQ(s.caller_last_name, "LUC PICARD");
    EXPECT_TRUE(s.local_mode);
    EXPECT_EQ(s.graphics_mode, 3);
    EXPECT_TRUE(s.ansi_capable);
    EXPECT_EQ(s.minutes_allowed, 120);
    EXPECT_EQ(s.security_level, 255);
    EXPECT_EQ(s.caller_baud, 0);
}

TEST_F(LocalLogonTest, NameIsSplitAndUpperCased)
{
    ASSERT_EQ(logon("jean luc picard\r"), returned);
    EXPECT_EQ(door_session.caller_first_name, "JEAN");
    EXPECT_EQ(door_session.caller_last_name, "LUCPICARD");
}

TEST_F(LocalLogonTest, SingleNameAsksForTheLastName)
{
    ASSERT_EQ(logon("cher\rvan der berg\r"), returned);
    EXPECT_TRUE(screen_shows("Please enter your last name:\n>van der berg"));
    EXPECT_EQ(door_session.caller_first_name, "CHER");
    EXPECT_EQ(door_session.caller_last_name, "VAN DER BERG");
    ASSERT_EQ(logon("cher\r\r"), returned);
    EXPECT_EQ(door_session.caller_last_name, "");
}

TEST_F(LocalLogonTest, LineEditing)
{
    // Backspace as the host terminal sends it (DEL) and as BS, a backspace on
    // the empty line, and function keys, which type nothing.
    ASSERT_EQ(logon("\x7F" "jxx\x7F\b" "ean\x1BOP luc\x1B[21~\r"), returned);
    EXPECT_EQ(door_session.caller_first_name, "JEAN");
    EXPECT_EQ(door_session.caller_last_name, "LUC");
    EXPECT_TRUE(screen_shows(">jean luc\n"));
}

TEST_F(LocalLogonTest, OverlongNameIsCut)
{
    ASSERT_EQ(logon(std::string(40, 'a') + "\r" + std::string(40, 'b') + "\r"), returned);
    EXPECT_EQ(door_session.caller_first_name, std::string(30, 'A'));
    EXPECT_EQ(door_session.caller_last_name, std::string(30, 'B')); // one word: the last name is asked for
}

TEST_F(LocalLogonTest, FirstParameterSetsTheNode)
{
    ASSERT_EQ(logon("\r", {"3", "/L"}), returned);
    EXPECT_EQ(door_session.node_number, 3);
    ASSERT_EQ(logon("\r", {"/N5", "/L"}), returned);
    EXPECT_EQ(door_session.node_number, 5);
    ASSERT_EQ(logon("\r", {"0", "/N7", "/L"}), returned);
    EXPECT_EQ(door_session.node_number, 7);
}

TEST_F(LocalLogonTest, MaintenanceRun)
{
    ASSERT_EQ(read_caller(maintenance_run_type.code), returned);
    const DoorSession& s = door_session;
    EXPECT_TRUE(s.local_mode);
    EXPECT_EQ(s.caller_first_name, "SYSTEM");
    EXPECT_EQ(s.caller_last_name, "MAINTENANCE");
    EXPECT_EQ(s.minutes_allowed, 120);
    EXPECT_EQ(s.graphics_mode, 3);
}
