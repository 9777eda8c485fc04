// The real door on the terminals callers and sysops use today: screens drawn
// from the top row on a terminal whose clear does not home the cursor,
// Backspace sent as DEL, and the last message left standing on both sides
// when the door ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "tests/e2e/fault_checks.h"
#include "tests/e2e/harness.h"

namespace {

constexpr int start_ms = 10000; // start-up with the RIP probe, sanitizer builds included

const std::string version = "Vistrel 0.04 \u00df4";

void remote_door(DoorDir& dir)
{
    dir.copy_demo();
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\n");
    dir.write("DOOR.SYS", door_sys_file("John Doe", 45));
}

// The row holding the text, 0 when none does.
int row_of(const Terminal& terminal, const std::string& text)
{
    for (int row = 1; row <= 25; ++row)
        if (terminal.row(row).find(text) != std::string::npos)
            return row;
    return 0;
}

// Past the title screen to the main menu, and with G to the address prompt.
void enter_address_prompt(DoorRun& door)
{
    ASSERT_NO_FATAL_FAILURE(to_main_menu(door));
    door.caller_types("g");
    ASSERT_TRUE(door.wait_caller("Enter the address")) << door.caller().text();
}

} // namespace

// libvterm clears as xterm does, leaving the cursor where it was; the
// caller's cursor starts in the middle of the screen.  The title, the menu,
// the address prompt and a page script's screen all start on the top row; a
// shown file's bytes arrive as they are in the file.  The address is typed
// with a slip taken back by DEL.
TEST(CallerTerminal, ScreensStartOnTheTopRowAndDelTakesAKeyBack)
{
    DoorDir dir;
    remote_door(dir);
    const std::string welcome = "\x1b[2J\x1b[1;33mA clear of the file's own\r\n";
    dir.write("pages/DEMO/WELCOME.ANS", welcome);
    DoorRun door(dir, {});
    Terminal& caller = door.caller();
    caller.feed("\x1b[14;33H");
    ASSERT_TRUE(door.wait_caller("Press a key", start_ms)) << caller.text();
    EXPECT_EQ(row_of(caller, version), 3) << caller.text();
    door.caller_types(" ");
    ASSERT_TRUE(door.wait_caller("Command:")) << caller.text();
    EXPECT_EQ(caller.row(1).find(version + " - Main Menu"), 0u) << caller.text();

    door.caller_types("g");
    ASSERT_TRUE(door.wait_caller("Enter the address")) << caller.text();
    EXPECT_NE(caller.row(1).find("Going to a page"), std::string::npos) << caller.text();
    door.caller_types("PAGES/DEMOX\x7F\r");
    ASSERT_TRUE(door.wait_caller("(W)elcome screen")) << caller.text();
    EXPECT_EQ(caller.row(1), " Welcome to the demo page!") << caller.text();
    EXPECT_NE(caller.raw().find("PAGES/DEMOX\b \b\r\n"), std::string::npos); // the echo

    door.caller_types("w");
    ASSERT_TRUE(door.wait_caller("Press a key...")) << caller.text();
    EXPECT_NE(caller.raw().find(welcome), std::string::npos);
}

// Q: "Bye!" stays on the top row of both screens, the cursor on the row
// below it, and the sysop's terminal did not scroll.
TEST(CallerTerminal, ByeStaysOnBothScreens)
{
    DoorDir dir;
    remote_door(dir);
    DoorRun door(dir, {});
    ASSERT_NO_FATAL_FAILURE(to_main_menu(door));
    ASSERT_TRUE(door.wait_console("JOHN DOE")) << door.console().text();
    door.caller_types("q");
    EXPECT_EQ(door.wait_exit(), 0);
    for (const Terminal* side : {&door.caller(), &door.console()}) {
        SCOPED_TRACE(side == &door.caller() ? "caller" : "sysop");
        EXPECT_EQ(side->row(1), "Bye!") << side->text();
        EXPECT_EQ(side->cursor_row(), 2);
        EXPECT_EQ(side->cursor_column(), 1);
    }
    EXPECT_NE(door.console().row(25).find("JOHN DOE"), std::string::npos) << door.console().text();
}

// However the door ends (Q, a plug-in's hand-off, the sysop's F10), the
// caller's terminal is left in its normal colours: what the caller's
// program writes next ("Connection closed", a shell prompt) is not bold white.
TEST(CallerTerminal, NormalColoursAfterEveryEnd)
{
    struct End {
        const char* name;
        const char* caller_keys;
        const char* sysop_keys;
    };
    for (const End& end : {End {"quit", "q", ""}, End {"plug-in", "p", ""}, End {"F10", "", "\x1b[21~"}}) {
        SCOPED_TRACE(end.name);
        DoorDir dir;
        remote_door(dir);
        DoorRun door(dir, {});
        Terminal& caller = door.caller();
        ASSERT_NO_FATAL_FAILURE(to_main_menu(door));
        ASSERT_TRUE(door.wait_console("JOHN DOE")) << door.console().text();
        door.caller_types(end.caller_keys);
        door.sysop_types(end.sysop_keys);
        EXPECT_EQ(door.wait_exit(), 0);
        EXPECT_TRUE(caller.raw().ends_with("\x1b[0m")) << caller.raw().substr(caller.raw().size() - 40);
        caller.feed("Connection closed");
        EXPECT_EQ(caller.fore(caller.cursor_column() - 1, caller.cursor_row()), 7);
    }
}

// Goes to PAGES/DEMO/NAME from the main menu and waits for the end of the
// shown file.
void show_page_file(DoorRun& door, const std::string& name)
{
    ASSERT_NO_FATAL_FAILURE(enter_address_prompt(door));
    door.caller_types("PAGES/DEMO/" + name + "\r");
    ASSERT_TRUE(door.wait_caller("Press a key...")) << door.caller().text();
    ASSERT_TRUE(door.wait_console("Press a key...")) << door.console().text();
}

// A text file written on Linux (LF alone, no CR anywhere) stands on both
// screens with every line from column 1: a terminal's LF only moves down.
TEST(CallerTerminal, LinuxTextStartsEveryLineInColumnOne)
{
    DoorDir dir;
    remote_door(dir);
    dir.write("pages/DEMO/LINUX.TXT", "\x1b[2J\x1b[Hfirst line\nsecond line\n  third, indented\n");
    DoorRun door(dir, {});
    show_page_file(door, "LINUX.TXT");
    for (Terminal* side : {&door.caller(), &door.console()}) {
        SCOPED_TRACE(side == &door.caller() ? "caller" : "sysop");
        EXPECT_EQ(side->row(1), "first line") << side->text();
        EXPECT_EQ(side->row(2), "second line") << side->text();
        EXPECT_EQ(side->row(3), "  third, indented") << side->text();
        EXPECT_EQ(side->row(4).find("Press a key..."), 0u) << side->text();
    }
}

// Art that starts with a DEC private mode (ESC[?7h) and then ESC[255D is
// drawn from column 1 on the sysop's screen.
TEST(SysopTerminal, ArtAfterAPrivateModeIsDrawnFromColumnOne)
{
    DoorDir dir;
    remote_door(dir);
    dir.write("pages/DEMO/ART.ANS", "\x1b[2J\x1b[H\x1b[2;40Hx\x1b[?7h\x1b[255D\x1b[1;33mart\r\n");
    DoorRun door(dir, {});
    show_page_file(door, "ART.ANS");
    EXPECT_EQ(door.console().row(2), "art" + std::string(36, ' ') + "x") << door.console().text();
    EXPECT_EQ(door.console().fore(1, 2), 14);
}

// The cursor and function keys of today's terminals (xterm, PuTTY, SyncTERM,
// minicom, screen, tmux) as they send them.
const char* const caller_keys[] = {
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D",             // cursor keys
    "\x1b[1;5C", "\x1b[1;2D",                          // with Ctrl or Shift
    "\x1bOA", "\x1bOC",                                // application cursor keys
    "\x1b[H", "\x1b[F", "\x1b[1~", "\x1b[4~", "\x1b[K", // Home, End (the last as SyncTERM sends it)
    "\x1b[2~", "\x1b[3~", "\x1b[5~", "\x1b[6~",        // Insert, Delete, PgUp, PgDn
    "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS",            // F1..F4
    "\x1b[11~", "\x1b[12~", "\x1b[15~", "\x1b[21~",    // F1, F2, F5, F10 as VT220 and SyncTERM send them
    "\x1b[[A", "\x1b[24;3~",                           // the Linux console's F1, Shift-F12
};

// At the main menu every such key is ignored: nothing starts, the screen
// stays as it was, and the menu then takes its letters as before.
TEST(CallerTerminal, CursorAndFunctionKeysDoNothingAtTheMainMenu)
{
    DoorDir dir;
    remote_door(dir);
    DoorRun door(dir, {});
    Terminal& caller = door.caller();
    ASSERT_NO_FATAL_FAILURE(to_main_menu(door));
    const std::string menu = caller.text();
    std::size_t mark = caller.raw().size();
    for (const char* key : caller_keys)
        door.caller_types(key);
    door.caller_types("g");
    ASSERT_TRUE(door.wait_caller("Enter the address")) << caller.text();
    // What came after the keys is the answer to G alone: the next screen's clear.
    EXPECT_TRUE(caller.raw().substr(mark).starts_with("\x1b[0m\x1b[2J")) << caller.raw().substr(mark, 80);
    EXPECT_FALSE(dir.exists("out.bat"));
    EXPECT_TRUE(door.running());
    door.caller_types("\r");
    ASSERT_TRUE(door.wait_caller("Command:")) << caller.text();
    EXPECT_EQ(caller.text(), menu);
}

// At a line prompt Left, Right, Home, End and Delete edit, BS (SyncTERM's
// Backspace) and DEL both take a key back, and no other key inserts anything.
TEST(CallerTerminal, CursorKeysEditAtALinePrompt)
{
    DoorDir dir;
    remote_door(dir);
    DoorRun door(dir, {});
    Terminal& caller = door.caller();
    ASSERT_NO_FATAL_FAILURE(enter_address_prompt(door));
    std::string typed = "xPAGESDEMOQ\b";
    for (const char* key : caller_keys)
        if (std::string_view(key) != "\x1b[3~" && !std::string_view(key).ends_with("C") && !std::string_view(key).ends_with("D") &&
            std::string_view(key) != "\x1b[H" && std::string_view(key) != "\x1b[1~")
            typed += key; // nothing that moves or deletes
    typed += "\x1b[D\x1b[D\x1b[D\x1b[D/\x1b[H\x1b[3~\x1b[K\x1b[C"; // End as SyncTERM sends it
    door.caller_types(typed);
    ASSERT_TRUE(door.wait_caller(":PAGES/DEMO")) << caller.text();
    EXPECT_EQ(caller.cursor_column(), 12) << caller.text();
    door.caller_types("X\x7f\r");
    ASSERT_TRUE(door.wait_caller("(W)elcome screen")) << caller.text();
    EXPECT_EQ(caller.raw().find("[3~"), std::string::npos);
    EXPECT_EQ(caller.raw().find("OP"), std::string::npos);
}

// The row (1..24) whose last column holds a letter that the next row's
// first column goes on with: a word broken across the right edge; 0 for none.
int row_breaking_a_word(const Terminal& terminal)
{
    auto columns = [](const std::string& utf8) {
        return std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; });
    };
    auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (int row = 1; row < 25; ++row) {
        std::string here = terminal.row(row), next = terminal.row(row + 1);
        if (columns(here) == 80 && letter(here.back()) && !next.empty() && letter(next.front()))
            return row;
    }
    return 0;
}

// On an 80-column terminal no word of the door's own screens is broken
// across the right edge: the title, the menu and its help, the address
// screen and the account dialogue.
TEST(CallerTerminal, NoWordOfTheDoorsScreensIsBrokenAtColumn80)
{
    DoorDir dir;
    remote_door(dir);
    DoorRun door(dir, {});
    Terminal& caller = door.caller();
    struct Step {
        const char* keys;
        const char* shows;
    };
    for (const Step& step : {Step {"", "Press a key"}, Step {" ", "Command:"}, Step {"h", "Press a key"},
                             Step {" ", "(Q)uit help"}, Step {"q", "Command:"}, Step {"g", "Enter the address"},
                             Step {"\r", "Command:"},
                             Step {"c", "(max 8 char):"}, Step {"newbie\r", "OK (Y/N)?"}, Step {"y", "list:"}}) {
        SCOPED_TRACE(step.shows);
        door.caller_types(step.keys);
        ASSERT_TRUE(door.wait_caller(step.shows, start_ms)) << caller.text();
        EXPECT_EQ(row_breaking_a_word(caller), 0) << caller.text();
    }
}

// A start-up error stays on the sysop's screen with the cursor below it;
// with a console terminal it goes nowhere else.
TEST(SysopTerminal, StartUpErrorStaysOnTheScreen)
{
    DoorDir dir;
    DoorRun door(dir, {.caller = false});
    EXPECT_EQ(door.wait_exit(start_ms), 1);
    const std::string error = "ERROR: Configuration file, DOOR.CTL, is missing!";
    const int row = row_of(door.console(), error);
    ASSERT_GT(row, 0) << door.console().text();
    EXPECT_EQ(door.console().cursor_row(), row + 1);
    EXPECT_EQ(door.console().cursor_column(), 1);
    EXPECT_EQ(door.standard_error(), "");
}

// A paste in one write at the address prompt, on each serial driver: every
// character comes back in order and the Enter after it is taken, though the
// paste is larger than the driver's receive ring.
struct PasteCase {
    const char* driver;   // the control file's keyword and DOORPC_INT14
    const char* keyword;
    const char* int14;
    std::size_t size;
};

class Paste : public ::testing::TestWithParam<PasteCase> {};

TEST_P(Paste, EveryCharacterArrivesAndTheEnterIsTaken)
{
    const PasteCase& c = GetParam();
    DoorDir dir;
    remote_door(dir);
    dir.write("DOOR.CTL", std::string("BBSTYPE DOORSYS\r\n") + c.keyword);
    DoorRun door(dir, {.env = {std::string("DOORPC_INT14=") + c.int14}});
    Terminal& caller = door.caller();
    ASSERT_NO_FATAL_FAILURE(enter_address_prompt(door));
    std::string paste = "PAGES/DEMO/";
    for (std::size_t i = paste.size(); i < c.size; ++i)
        paste += static_cast<char>('a' + i * 7 % 26);
    std::size_t before = caller.raw().size();
    door.caller_types(paste + "\r");
    ASSERT_TRUE(door.wait_until([&] { return caller.raw().find(paste + "\r\n", before) != std::string::npos; }, 20000))
        << caller.raw().size() - before;
    EXPECT_TRUE(door.wait_caller("Press a key")) << caller.text();
}

INSTANTIATE_TEST_SUITE_P(Drivers, Paste,
                         ::testing::Values(PasteCase {"uart", "", "none", 5000}, PasteCase {"uart", "", "none", 20000},
                                           PasteCase {"fossil", "FOSSIL\r\n", "fossil", 5000},
                                           PasteCase {"fossil", "FOSSIL\r\n", "fossil", 20000},
                                           PasteCase {"digi", "DIGI\r\n", "digi", 5000},
                                           PasteCase {"digi", "DIGI\r\n", "digi", 20000}),
                         [](const auto& test) { return test.param.driver + std::to_string(test.param.size); });
