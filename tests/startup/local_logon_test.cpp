#include "platform/dos/keyboard.h"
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

TEST_F(LocalLogonTest, TheAnswerNamesTheCaller)
{
    struct Case {
        const char* name;
        std::string keys;
        Caller caller;
        const char* shown = nullptr;
    } cases[] = {
        {"an empty answer is the sysop", "\r",
         {.first_name = "JEAN", .last_name = "LUC PICARD", .full_name = "JEAN LUC PICARD", .local_mode = true, .baud = 0, .security_level = 255,
          .minutes_allowed = 120, .graphics_mode = 3, .ansi_capable = true}},
        {"the name split and upper-cased, the whole name kept", "jean luc  picard \r",
         {.first_name = "JEAN", .last_name = "LUCPICARD", .full_name = "JEAN LUC  PICARD"}},
        {"a single name asks for the last name", "cher\rvan der berg\r",
         {.first_name = "CHER", .last_name = "VAN DER BERG", .full_name = "CHER VAN DER BERG"},
         "Please enter your last name:\n>van der berg"},
        {"an empty last name", "cher\r\r", {.last_name = ""}},
        // Backspace as the host terminal sends it (DEL) and as BS, a backspace
        // on the empty line, and function keys, which type nothing.
        {"line editing", "\x7F" "jxx\x7F\b" "ean\x1BOP luc\x1B[21~\r", {.first_name = "JEAN", .last_name = "LUC"}, ">jean luc\n"},
        // One word: the last name is asked for.
        {"an overlong name cut", std::string(40, 'a') + "\r" + std::string(40, 'b') + "\r",
         {.first_name = std::string(30, 'A'), .last_name = std::string(30, 'B')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        ASSERT_EQ(logon(c.keys), returned);
        if (c.shown) {
            EXPECT_TRUE(screen_shows(c.shown)) << screen_dump_text();
        }
        expect_caller(c.caller);
    }
}

TEST_F(LocalLogonTest, FirstParameterSetsTheNode)
{
    ASSERT_EQ(logon("\r", {"3", "/L"}), returned);
    EXPECT_EQ(door_session.caller.node_number, 3);
    ASSERT_EQ(logon("\r", {"/N5", "/L"}), returned);
    EXPECT_EQ(door_session.caller.node_number, 5);
    ASSERT_EQ(logon("\r", {"0", "/N7", "/L"}), returned);
    EXPECT_EQ(door_session.caller.node_number, 7);
}

TEST_F(LocalLogonTest, MaintenanceRun)
{
    ASSERT_EQ(read_caller(maintenance_run_type.code), returned);
    expect_caller({.first_name = "SYSTEM", .last_name = "MAINTENANCE", .local_mode = true, .minutes_allowed = 120,
                   .graphics_mode = 3});
}
