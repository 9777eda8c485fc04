/*
 * A waiting read is given F2, which opens a chat; the sysop and the caller then type, and once ESC
 * ends the chat the read returns 3. Keys come at once through the keyboard feed or in chunks
 * handed over in the door's idle time, where a chunk marked true is the caller's. The chat is
 * judged by the bytes sent and by screens saved while chunks are typed, because ending it wipes
 * its rows. The later tests cover F2 and F10 inside a chat, a chat during line input, and row
 * clearing.
 */
#include "session/chat.h"
#include "session/line_input.h"
#include "session_fixture.h"

namespace {

const std::string chat_mark = "\u00BB"; // » as the screen shows it
const std::string heading = " The SYSOP wants to chat with you.       [ESC] to exit.";

} // namespace

// The last chunk typed is ESC, so the last screen taken is the chat just
// before it ends.
TEST_F(SessionTest, ChatShowsEachSideInItsColourAndReturnsThree)
{
    use_remote_session();
    type_in_time_slices({{"ab"}, {"c", true}, {"\x1B"}});
    keyboard_feed(key_f2);
    EXPECT_EQ(read_key(), 3);
    EXPECT_FALSE(door_session.input.in_chat);

    std::string clear_chat;
    for (int row = 20; row <= 24; ++row)
        clear_chat += "\x1B[" + std::to_string(row) + ";1f\x1B[K";
    // \xAF is the mark in code page 437. The step from 1;36 to 33 needs no new 1, as both colours
    // are bright. ESC is echoed like other typing: the colour returns to the sysop's 36 and the
    // ESC byte goes out before the reset.
    std::string expected = "\x1B[19;1f\x1B[30;43m" + heading + "\x1B[K\x1B[0m" + clear_chat
        + "\x1B[20;1f\xAF\x1B[1;36mab\x1B[33mc\x1B[36m\x1B\x1B[0m\x1B[19;1f\x1B[K" + clear_chat;
    EXPECT_EQ(remote_sent(), expected);

    const std::string& before_esc = screens_when_typed.back();
    EXPECT_EQ(dump_row(before_esc, 19), heading);
    EXPECT_EQ(dump_row(before_esc, 20), chat_mark + "abc");
    EXPECT_EQ(screen_cell(2, 20).attr, 0x07); // cleared after the chat
    for (int row = 19; row <= 24; ++row)
        EXPECT_EQ(row_text(row), "") << row;
}

// The caller's Backspace, as BS or as DEL, takes the last character back.
TEST_F(SessionTest, ChatTakesDelAsBackspace)
{
    use_remote_session();
    std::string sent[2];
    int n = 0;
    for (const char* backspace : {"\b", "\x7F"}) {
        SCOPED_TRACE(n);
        type_in_time_slices({{"ab", true}, {backspace, true}, {"c", true}, {"\x1B"}});
        keyboard_feed(key_f2);
        EXPECT_EQ(read_key(), 3);
        EXPECT_EQ(dump_row(screens_when_typed.back(), 20), chat_mark + "ac");
        // remote_sent gives only what was sent since its last call, so each pass keeps its own
        // bytes and the two can be compared.
        sent[n++] = remote_sent();
    }
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_NE(sent[0].find("ab\b \bc"), std::string::npos) << sent[0];
}

TEST_F(SessionTest, ChatColoursOnTheLocalScreen)
{
    use_remote_session();
    std::vector<ScreenCell> cells;
    type_in_time_slices({{"a"}, {"b", true}, {"\x1B"}});
    keyboard_feed(key_f2);
    // Look at the cells before ESC clears them: a second typist slot.
    auto typist = get_vector(0x28);
    // Looking comes before the call to typist: with one chunk left, a and b are drawn and ESC is
    // still to be typed.
    set_vector(0x28, [&](Registers& regs) {
        if (typist_chunks.size() == 1) {
            cells.push_back(screen_cell(2, 20));
            cells.push_back(screen_cell(3, 20));
            cells.push_back(screen_cell(1, 19));
        }
        typist(regs);
    });
    EXPECT_EQ(read_key(), 3);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].attr, 0x0B);
    EXPECT_EQ(cells[1].attr, 0x0E);
    EXPECT_EQ(cells[2].attr, 0x60);
}

TEST_F(SessionTest, ChatWrapsTheUnfinishedWord)
{
    use_local_session();
    type_in_time_slices({{"\x1B"}});
    // The mark, 70 letters and the space fill 72 columns, so the last word would end in column 79.
    // It moves whole to row 21, which gets no mark.
    keyboard_feed(std::string(key_f2) + std::string(70, 'a') + " bcdefgh");
    EXPECT_EQ(read_key(), 3);
    const std::string& chat = screens_when_typed.back();
    EXPECT_EQ(dump_row(chat, 20), chat_mark + std::string(70, 'a'));
    EXPECT_EQ(dump_row(chat, 21), "bcdefgh");
}

TEST_F(SessionTest, ChatBreaksAWordWithNoSpaceBeforeIt)
{
    use_local_session();
    type_in_time_slices({{"\x1B"}});
    // The moved word grows past the column again on its new line, where no
    // space stands before it: there it is broken.
    keyboard_feed(std::string(key_f2) + "ab " + std::string(80, 'c'));
    EXPECT_EQ(read_key(), 3);
    const std::string& chat = screens_when_typed.back();
    EXPECT_EQ(dump_row(chat, 20), chat_mark + "ab");
    EXPECT_EQ(dump_row(chat, 21), std::string(75, 'c'));
    EXPECT_EQ(dump_row(chat, 22), std::string(5, 'c'));
}

TEST_F(SessionTest, ChatClearsItsHalvesInTurn)
{
    use_local_session();
    type_in_time_slices({{"\x1B"}});
    keyboard_feed(std::string(key_f2) + "a\rb\rc\rd\re\rf");
    EXPECT_EQ(read_key(), 3);
    const std::string& chat = screens_when_typed.back();
    // The letters a to e fill rows 20 to 24. The next Enter clears rows 19 to 21, heading
    // included, and f goes on row 19, while c, d and e stay. A nullptr means a row without even
    // the mark.
    const char* expected[] = {"f", nullptr, nullptr, "c", "d", "e"};
    for (int row = 19; row <= 24; ++row) {
        const char* text = expected[row - 19];
        EXPECT_EQ(dump_row(chat, row), text ? chat_mark + text : "") << row;
    }
}

TEST_F(SessionTest, F2DuringAChatDoesNothing)
{
    use_local_session();
    type_in_time_slices({{"\x1B"}});
    keyboard_feed(std::string(key_f2) + key_f2 + "x");
    EXPECT_EQ(read_key(), 3);
    EXPECT_EQ(dump_row(screens_when_typed.back(), 20), chat_mark + "x");
}

TEST_F(SessionTest, F10DuringAChatEndsTheDoor)
{
    use_local_session();
    // No ESC is typed here: F10 alone must get the door out of the chat.
    keyboard_feed(std::string(key_f2) + "x" + key_f10);
    EXPECT_EQ(exit_code_of([] { read_key(); }), 0);
}

TEST_F(SessionTest, ChatDuringLineInputArrivesAsADot)
{
    use_local_session();
    // The first chunk ends the chat, which leaves the dot in the line; the second is ordinary
    // input to the same read_line.
    type_in_time_slices({{"\x1B"}, {"a\r"}});
    keyboard_feed(key_f2);
    EXPECT_EQ(read_line(), ".a");
}

TEST_F(SessionTest, ClearRowsDoesNothingWhenFirstIsAfterLast)
{
    use_remote_session();
    // The arguments are column, first row and last row. An empty range sends nothing, not even a
    // cursor move.
    clear_rows(1, 5, 4);
    EXPECT_EQ(remote_sent(), "");
    clear_rows(3, 5, 6);
    EXPECT_EQ(remote_sent(), "\x1B[5;3f\x1B[K\x1B[6;3f\x1B[K");
}
