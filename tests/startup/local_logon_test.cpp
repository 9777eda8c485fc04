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

class PluginReturnTest : public StartupTest {
protected:
    int resume(std::function<void()> prepare = {})
    {
        return run({"/N4"}, [&] {
            read_control_file("DOOR.CTL");
            if (prepare)
                prepare();
            read_caller_info();
        });
    }
};

TEST_F(PluginReturnTest, OutInfIsReadThenDeleted)
{
    write_file("DOOR.CTL", lines({"BBSTYPE DOORSYS", "MAXTIME 30", "BBSNAME Mine", "LOCKBAUD 57600"}));
    write_file("out.inf", lines({"2", "38400", "37", "Jean", "Picard", "Enterprise", "Will", "Riker", "3"}));
    ASSERT_EQ(resume(), returned);
    const DoorSession& s = door_session;
    EXPECT_TRUE(screen_shows("Returning from plugin"));
    EXPECT_EQ(s.com_port, 2);
    EXPECT_FALSE(s.local_mode);
    EXPECT_EQ(s.caller_baud, 38400);
    EXPECT_EQ(s.locked_baud, 38400);
    EXPECT_EQ(s.minutes_allowed, 30); // 37, capped by MAXTIME
    EXPECT_EQ(s.caller_first_name, "JEAN");
    EXPECT_EQ(s.caller_last_name, "PICARD");
    EXPECT_EQ(s.bbs_name, "Enterprise");
    EXPECT_EQ(s.sysop_first_name, "Will");
    EXPECT_EQ(s.sysop_last_name, "Riker");
    EXPECT_EQ(s.graphics_mode, 3);
    EXPECT_EQ(s.node_number, 4);
    EXPECT_FALSE(file_exists("out.inf"));
}

TEST_F(PluginReturnTest, ShortOutInfWithPortZeroIsLocal)
{
    write_file("DOOR.CTL", "");
    write_file("OUT.INF", "0\r\n");
    ASSERT_EQ(resume(), returned);
    EXPECT_TRUE(door_session.local_mode);
    EXPECT_EQ(door_session.minutes_allowed, 0);
    EXPECT_EQ(door_session.caller_first_name, "");
    EXPECT_EQ(door_session.graphics_mode, 0);
    EXPECT_FALSE(file_exists("OUT.INF"));
}

TEST_F(PluginReturnTest, OutInfGoneSinceTheProbeReadsTheDropFile)
{
    write_file("DOOR.CTL", lines({"BBSTYPE DOORSYS"}));
    write_file("DOOR.SYS", lines({"COM0:", "", "", "", "", "", "", "", "", "Ann Lee"}));
    write_file("out.inf", lines({"1"}));
    ASSERT_EQ(resume([this] { std::filesystem::remove(dir + "/out.inf"); }), returned);
    EXPECT_FALSE(door_session.returning_from_plugin);
    EXPECT_EQ(door_session.caller_first_name, "ANN");
}
