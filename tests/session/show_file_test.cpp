/*
 * Writes small files into a temporary directory, shows them with show_file and checks the caller's
 * bytes, the local screen and the colours left behind. The graphics mode decides which extension
 * is tried for a bare name, so it is set before the call. Keys that stop or pause a display are
 * loaded beforehand, or typed by the fixture's typist while the door idles. A display that runs to
 * its end resets the colour, while an aborted one leaves it alone and ends the line.
 */
#include <filesystem>
#include <set>

#include "platform/dos/interrupts.h"
#include "session/line_input.h"
#include "session_fixture.h"

TEST_F(SessionTest, ShowFileChoosesTheExtensionByGraphicsMode)
{
    struct Case {
        int mode;
        std::set<std::string> files;
        const char* shown; // the file's content, or "" for the missing line
    };
    // Mode 3 tries .ANS, .ASC, then the bare name. Mode 5 puts .MUS after .ANS and before .ASC,
    // while mode 4 prefers .MUS to .ANS. Mode 2 takes .ASC and does not fall back on .ANS; mode 1
    // passes over .ANS for the bare file.
    const Case cases[] = {
        {3, {".ANS", ".ASC", ""}, ".ANS"},
        {3, {".ASC", ""}, ".ASC"},
        {3, {""}, "bare"},
        {3, {".MUS"}, ""},
        {5, {".ANS", ".MUS"}, ".ANS"},
        {5, {".MUS", ".ASC"}, ".MUS"},
        {4, {".ANS", ".MUS"}, ".MUS"},
        {4, {".ANS"}, ".ANS"},
        {2, {".ANS", ".ASC"}, ".ASC"},
        {2, {".ANS"}, ""},
        {1, {".ANS", ""}, "bare"},
        {0, {""}, "bare"},
    };
    use_local_session();
    make_temp_dir();
    int n = 0;
    for (const Case& c : cases) {
        // A directory for each case keeps an earlier case's files from being found.
        std::string dir = temp_dir + "/case" + std::to_string(n++);
        SCOPED_TRACE(dir);
        std::filesystem::create_directory(dir);
        // A file contains its own extension, so the text on row 1 tells which one was chosen. The
        // bare file needs a word of its own, since an empty row would tell nothing.
        for (const std::string& ext : c.files)
            std::ofstream(dir + "/HELP" + ext, std::ios::binary) << (ext.empty() ? "bare" : ext);
        door_session.caller.graphics_mode = static_cast<std::uint8_t>(c.mode);
        crt_clr_scr();
        show_file(dir + "/HELP");
        if (*c.shown != '\0')
            EXPECT_EQ(row_text(1), c.shown);
        else
            EXPECT_EQ(row_text(1), "File " + dir + "/HELP missing - please inform sysop");
    }
}

TEST_F(SessionTest, ShowFileSendsTheBytesAndEndsInTheDefaultColour)
{
    use_remote_session();
    std::string path = write_temp_file("PIC.TXT", "\x1B[2J\x1B[1;31mred\r\nnext\x1Alater");
    door_session.caller.graphics_mode = 3;
    // A colour other than the default 7, so that the check after the display proves a change.
    door_session.screen.current_fore = 14;
    crt_goto_xy(1, 1);
    show_file(path);
    EXPECT_EQ(remote_sent(), "\x1B[2J\x1B[1;31mred\r\nnext\x1B[0m");
    EXPECT_EQ(row_text(1), "red");
    EXPECT_EQ(row_text(2), "next");
    EXPECT_EQ(door_session.screen.current_fore, 7);
    EXPECT_FALSE(door_session.screen.local_ansi);
}

// A file without a single CR (before its Ctrl-Z) is Linux text: a CR goes
// before each LF on both sides; any CR, even far into the file, leaves the
// bytes as they are.
TEST_F(SessionTest, ShowFileSendsLinuxTextWithCrLf)
{
    struct Case {
        const char* name;
        std::string file;
        std::string sent; // before the default colour
    };
    const std::string far_cr = std::string(40000, 'x') + "\r";
    // In the second block case the LF is at offset 1 and the sole CR at offset 40003, so the
    // choice to leave the LF alone depends on bytes far behind it. A CR after the Ctrl-Z has no
    // say, and "sauce" is not sent.
    const Case cases[] = {
        {"bare LF", "one\ntwo\n\nend", "one\r\ntwo\r\n\r\nend"},
        {"CR LF", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"a CR anywhere", "one\ntwo\r\n", "one\ntwo\r\n"},
        {"a CR in the second block", "a\nb" + far_cr, "a\nb" + far_cr},
        {"a CR after the Ctrl-Z only", "one\ntwo\x1Asauce\r\n", "one\r\ntwo"},
    };
    use_remote_session();
    door_session.caller.graphics_mode = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write_temp_file("TEXT.TXT", c.file);
        door_session.screen.current_fore = 14;
        show_file(path);
        // Compared inside EXPECT_TRUE, a mismatch does not print strings of 40000 characters.
        EXPECT_TRUE(remote_sent() == c.sent + "\x1B[0m");
    }
    crt_clr_scr();
    show_file(write_temp_file("TEXT.TXT", "one\ntwo\n"));
    EXPECT_EQ(row_text(1), "one");
    EXPECT_EQ(row_text(2), "two");
}

// The bytes go out in runs between the session's checks and up to a
// Ctrl-Z: every byte before the Ctrl-Z, wherever it falls, goes out once and
// in order.
TEST_F(SessionTest, ShowFileSendsEveryByteBeforeTheCtrlZWhereverItFalls)
{
    use_remote_session();
    door_session.caller.graphics_mode = 3;
    // The repeating alphabet makes a lost, doubled or swapped byte show up in the comparison.
    std::string art;
    for (std::size_t i = 0; i < 70000; ++i)
        art += static_cast<char>('a' + i % 26);
    // The positions lie on both sides of 256 and 512, at both ends, and deep in the file. 70000 is
    // the file's size, so that round has no Ctrl-Z and the whole file must go out; at 0 nothing
    // but the colour reset does.
    for (std::size_t at : {0u, 1u, 254u, 255u, 256u, 257u, 511u, 512u, 40000u, 69999u, 70000u}) {
        SCOPED_TRACE(at);
        std::string file = art;
        if (at < file.size())
            file[at] = '\x1A';
        door_session.screen.current_fore = 14;
        show_file(write_temp_file("ART.ANS", file));
        EXPECT_TRUE(remote_sent() == art.substr(0, at) + "\x1B[0m");
    }
}

TEST_F(SessionTest, ShowFileWithAnExtensionIsUsedAsGiven)
{
    use_local_session();
    std::string path = write_temp_file("NOTE.TXT", "plain");
    // Mode 3 would pick this file if an extension were added to a name that already has one.
    write_temp_file("NOTE.TXT.ANS", "wrong");
    door_session.caller.graphics_mode = 3;
    crt_goto_xy(1, 1);
    show_file(path);
    EXPECT_EQ(row_text(1), "plain");
    crt_goto_xy(1, 2);
    show_file(temp_dir + "/OTHER.TXT");
    EXPECT_EQ(row_text(2), "File " + temp_dir + "/OTHER.TXT missing - please inform sysop");
}

TEST_F(SessionTest, CtrlKAbortsAndKeepsTheFilesColours)
{
    use_remote_session();
    std::string path = write_temp_file("ART.ANS", "ABCDEF");
    door_session.screen.current_fore = 14;
    // The Ctrl-K is waiting before the first byte, so the caller gets a line end and nothing of
    // the file, not even the colour reset.
    keyboard_feed("\x0B");
    crt_goto_xy(1, 1);
    show_file(path);
    EXPECT_EQ(remote_sent(), "\r\n");
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(door_session.screen.current_fore, 14);
    EXPECT_FALSE(door_session.screen.local_ansi);
}

// The caller's cursor keys during a display neither stop it nor wait for
// another key; a Ctrl-K after an ESC key still aborts it.
TEST_F(SessionTest, CallersCursorKeysLetTheDisplayGoOn)
{
    MemoryWire& w = use_remote_session();
    std::string path = write_temp_file("ART.ANS", "ABCDEF");
    w.to_door = "\x1B[C\x1B[A\x1BOP";
    crt_goto_xy(1, 1);
    show_file(path);
    EXPECT_EQ(row_text(1), "ABCDEF");
    w.to_door = "\x1B\x0B";
    crt_goto_xy(1, 2);
    show_file(path);
    // Less than the whole text, not an empty row: a few bytes may go out before the keys are
    // looked at.
    EXPECT_LT(row_text(2).size(), 6u) << row_text(2); // aborted as soon as the keys were seen
}

TEST_F(SessionTest, CtrlSTwiceWaitsBeforeEveryByteUntilAnotherKey)
{
    use_local_session();
    door_session.settings.status_line_enabled = false;
    door_session.input.multitasker_kind = 6;
    std::string path = write_temp_file("LONG.TXT", "ABCD");
    type_in_time_slices({{"\x13"}, {"x"}});
    // The two Ctrl-S let A out and then wait. The typist's Ctrl-S releases just B, and its x ends
    // the stepping, so C and D follow without a stop.
    keyboard_feed("\x13\x13");
    crt_goto_xy(1, 1);
    show_file(path);
    ASSERT_EQ(screens_when_typed.size(), 2u);
    EXPECT_EQ(dump_row(screens_when_typed[0], 1), "A");
    EXPECT_EQ(dump_row(screens_when_typed[1], 1), "AB");
    EXPECT_EQ(row_text(1), "ABCD");
}

TEST_F(SessionTest, CtrlCDuringAPauseAborts)
{
    use_local_session();
    door_session.settings.status_line_enabled = false;
    std::string path = write_temp_file("LONG.TXT", "ABCD");
    type_in_time_slices({{"\x03"}});
    keyboard_feed("\x13");
    crt_goto_xy(1, 1);
    show_file(path);
    // An empty list proves that the door did idle in the pause and took the Ctrl-C there, not
    // before it.
    EXPECT_TRUE(typist_chunks.empty());
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(crt_where_y(), 2);
}

TEST_F(SessionTest, ALongDisplayEndsTheSessionWhenTheTimeIsUp)
{
    use_remote_session();
    std::string path = write_temp_file("BIG.TXT", std::string(100000, 'x'));
    // 120 minutes allowed less 200 leaves -80, so time is up before the display begins. Under 1000
    // of the 100000 bytes get out, which shows that the limit is checked while the file is being
    // sent.
    door_session.time.minutes_adjust = -200;
    EXPECT_EQ(exit_code_of([&] { show_file(path); }), 0);
    EXPECT_LT(remote_sent().size(), 1000u);
}
