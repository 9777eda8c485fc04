/*
 * Feeds queued keys to the menu, title, help and start-up code and checks the bytes the caller
 * received, the code the run ended with and the files left behind. The fixture first writes a user
 * file with nothing but the defaults record, so a test begins with a caller who has no account.
 * Each test then switches to a remote session before it runs anything, because the expectations
 * are about remote output. Expected screens are built from the small header and menu helpers,
 * which keeps the exact spacing in one place.
 */
#include "page/data_files.h"
#include "page/main_menu.h"
#include "page/page_screen.h"
#include "page_fixture.h"

namespace {

// The literal is split because a hex escape takes every hex digit after it: "\xE14" would be read
// as one escape, not as byte E1 followed by "4". The caller gets this single byte, while the local
// screen dump shows the same character as the two UTF-8 bytes C3 9F.
const std::string version = "0.04 \xE1" "4";
const std::string rule = std::string(48, '\xC4');

std::string header(const std::string& title) { return "Vistrel " + version + " - " + title + "\r\n" + rule + "\r\n"; }

// Both account entries answer to the letter C, so c_entry is just what follows "(C)": "reate an
// account" or "hange your setup". plugin_lines must bring its own line ends, since "(Q)uit"
// follows it directly.
std::string menu(const std::string& c_entry, const std::string& plugin_lines = "")
{
    return header("Main Menu") + "\r\n  (G)o to a page\r\n  (C)" + c_entry + "\r\n  (H)elp\r\n" + plugin_lines +
           "  (Q)uit\r\n\r\n[Time Left: 120 min.] Command: ";
}

} // namespace

class MainMenuTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        door_session.caller.first_name = "JOHN";
        door_session.caller.last_name = "DOE";
        door_session.caller.full_name = "JOHN DOE";
        // Record 0 holds the defaults and belongs to no caller, so JOHN DOE finds no account until
        // a test writes a second record.
        UserRecord defaults;
        defaults.max_space_kb = 256;
        UserRecordBytes b = encode_user_record(defaults);
        put("user.dat", std::string(reinterpret_cast<const char*>(b.data()), b.size()));
    }

    // One menu pass with the caller's keys; what the caller saw.
    std::string menu_pass(const std::string& keys)
    {
        type(keys);
        // -1 means that the function returned normally; quitting ends the door with 0 instead. The
        // keys must therefore both finish the chosen screen and leave nothing unread.
        EXPECT_EQ(exit_code_of([this] { main_menu_once(service); }), -1) << keys;
        EXPECT_TRUE(all_keys_read()) << keys;
        return seen();
    }

    PageService service;
};

TEST_F(MainMenuTest, MenuShowsTheAccountEntryAndThePlugInsBeforeQuit)
{
    use_remote_session();
    struct Case {
        bool account;
        std::vector<std::pair<std::string, std::string>> plugins; // file, contents
        std::string expected;
    } cases[] = {
        {false, {}, menu("reate an account")},
        {true, {}, menu("hange your setup")},
        {false, {{"ONE.VLP", "1\r\nFirst door\r\nONE.EXE\r\n"}}, menu("reate an account", "  (1) First door\r\n")},
    };
    for (const auto& c : cases) {
        // The flag is set by hand because main_menu_once takes the account from the service; the
        // lookup in the user file belongs to run_main_menu.
        service.account.has_account = c.account;
        for (const auto& [file, contents] : c.plugins)
            put(file, contents);
        // "x" matches no entry: the menu is drawn and the key is not echoed.
        EXPECT_EQ(menu_pass("x"), c.expected);
        // Removed again so that a plug-in of one case cannot appear in the menu of a later one.
        for (const auto& [file, contents] : c.plugins)
            fs::remove(file);
    }
}

TEST_F(MainMenuTest, KeysInEitherCaseLeadToTheirScreens)
{
    use_remote_session();
    put("vlhelp.scr", "TEXT=help text\r\n");
    // The second key answers the screen that the first one opens: Enter leaves the page or account
    // prompt empty, and the space ends the wait after the help text. Without it the pass would not
    // come back to its caller.
    struct Case {
        std::string keys;
        std::string shown; // a text the chosen screen writes
    } cases[] = {
        {"g\r", "Going to a page"},       {"G\r", "Going to a page"},
        {"c\r", "Account Creation"},      {"C\r", "Account Creation"},
        {"h ", "help text"},              {"H ", "help text"},
    };
    for (const auto& c : cases) {
        std::string screen = menu_pass(c.keys);
        EXPECT_NE(screen.find(c.shown), std::string::npos) << c.keys << ": " << screen;
    }
    // After a chat (key 3) nothing but the menu is drawn.
    EXPECT_EQ(menu_pass("\x03"), menu("reate an account"));
}

TEST_F(MainMenuTest, HelpShowsTheScreenThenRunsTheHelpScript)
{
    use_remote_session();
    put("vlhelp.ans", "THE HELP SCREEN\r\n");
    put("vlhelp.scr", "TEXT=from the script\r\n");
    type_when_idle({" "}); // the screen's display would read a key typed ahead
    ASSERT_EQ(exit_code_of(show_help), -1);
    std::string screen = seen();
    EXPECT_NE(screen.find("THE HELP SCREEN\r\nPress a key"), std::string::npos) << screen;
    EXPECT_NE(screen.find(header("Help") + "\r\nfrom the script\r\n"), std::string::npos) << screen;
}

TEST_F(MainMenuTest, QuitSaysByeAndEndsWithCodeZero)
{
    use_remote_session();
    for (const char* key : {"q", "Q"}) {
        type(key);
        EXPECT_EQ(exit_code_of([this] { main_menu_once(service); }), 0);
        std::string screen = seen();
        // "Bye!\r\n" is 6 bytes long, so this compares just the tail and ignores the menu drawn
        // before it.
        EXPECT_EQ(screen.substr(screen.size() - 6), "Bye!\r\n");
    }
}

TEST_F(MainMenuTest, TitleScreenWaitsForAKeyUnlessOutBatShowsAPlugInReturn)
{
    use_remote_session();
    const std::string title = "\r\n\r\n                               Vistrel " + version +
                              "\r\n\r\n\r\n\r\n                               Press a key\r\n";
    for (bool plugin_return : {false, true}) {
        if (plugin_return)
            put("out.bat", "@echo off\r\n");
        // Without out.bat the space is used up by the title's key wait and "q" reaches the menu.
        // With it there is no wait, so a leading space would go to the menu instead.
        type(plugin_return ? "q" : " q");
        EXPECT_EQ(exit_code_of([this] { run_main_menu(service); }), 0);
        EXPECT_TRUE(all_keys_read());
        std::string screen = seen();
        EXPECT_EQ(screen.find(title) != std::string::npos, !plugin_return) << screen;
        EXPECT_NE(screen.find(menu("reate an account")), std::string::npos) << screen;
        // The marker is used once: if it stayed, the next ordinary start would skip the title too.
        EXPECT_FALSE(fs::exists("out.bat"));
    }
    EXPECT_EQ(door_session.screen.door_title, "Vistrel " + version);
}

TEST_F(MainMenuTest, CallerWithARecordSeesTheSetupEntry)
{
    use_remote_session();
    UserRecord defaults;
    UserRecord mine;
    mine.caller_name = "JOHN DOE";
    mine.page_name = "JD";
    std::string bytes;
    // File order gives the index: the defaults are record 0 and the caller's record is 1, the
    // user_index expected below.
    for (const auto& r : {defaults, mine}) {
        UserRecordBytes b = encode_user_record(r);
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    put("user.dat", bytes);
    // Lower case on purpose: the record holds "JOHN DOE", and the lookup has to match it
    // regardless of case.
    door_session.caller.first_name = "john";
    door_session.caller.last_name = "doe";
    door_session.caller.full_name = "john doe";
    // An empty file is enough, as its presence alone skips the title; "q" is then the only key
    // needed.
    put("out.bat", "");
    type("q");
    EXPECT_EQ(exit_code_of([this] { run_main_menu(service); }), 0);
    EXPECT_NE(seen().find(menu("hange your setup")), std::string::npos);
    EXPECT_TRUE(service.account.has_account);
    EXPECT_EQ(service.account.user_index, 1);
    EXPECT_EQ(service.account.user.page_name, "JD");
}

TEST_F(MainMenuTest, StartUpWritesItsLinesLocallyAndLoadsTheFiles)
{
    use_remote_session();
    put("config.dat", "S\r\nB\r\n0\r\n2\r\n");
    put("dirlist.txt", "PAGES\r\nHOMES\r\n");
    PageService started = page_service_startup();
    EXPECT_EQ(started.config.com_port, "2");
    EXPECT_EQ(started.page_roots[1], "HOMES");
    const std::string lines = "  Vistrel 0.04 \xC3\x9F" "4\n"
              " \xE2\x96\xA0 Vistrel started!\n"
              " \xE2\x96\xA0 Loading Important Files\n"
              " \xE2\x96\xA0 Loading CONFIG.DAT\n"
              " \xE2\x96\xA0 Loading DIRLIST.TXT\n"
              " \xE2\x96\xA0 Using 2 directories.\n";
    // Only the start is compared, since the dump covers the whole screen and goes on past these
    // lines.
    EXPECT_EQ(screen_dump_text().substr(0, lines.size()), lines);
    EXPECT_EQ(seen(), ""); // nothing of it reaches the caller
}

TEST_F(MainMenuTest, HeaderPromptAndUpperCase)
{
    use_remote_session();
    show_page_header("Any Title");
    show_command_prompt();
    EXPECT_EQ(seen(), header("Any Title") + "\r\n[Time Left: 120 min.] Command: ");
    // Just a to z change. "{" is 7B, right after "z" at 7A, so a range one too wide would turn it
    // into "["; bytes above 7F, such as 84, pass through as they are.
    EXPECT_EQ(upper_case("abz \x84\x81 xyz{}"), "ABZ \x84\x81 XYZ{}");
}
