/*
 * Types byte strings at the line readers, from a caller on the in-memory wire or on the local
 * keyboard, and compares the text returned with what was echoed. The input is loaded before the
 * reader is called, because the reader takes its keys from there up to the CR. remote_sent() hands
 * over the caller's output and empties it, so a second look covers just the newer bytes. Answers
 * typed after a ';' stay in the command stack of door_session and feed later reads, so the order
 * of reads matters and a loop over cases must not leave an answer behind.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "session/line_input.h"
#include "session_fixture.h"
#include "tests/support/memory_wire.h"

TEST_F(SessionTest, ReadLineEditsWithBackspace)
{
    MemoryWire& w = use_remote_session();
    // The first BS meets an empty line and echoes nothing. The second erases the c with "\b \b"
    // (back, blank, back); then d is echoed and the CR comes back as CR LF.
    w.to_door = "\bab c\bd\r";
    EXPECT_EQ(read_line(), "ab d");
    EXPECT_EQ(remote_sent(), "ab c\b \bd\r\n");
}

TEST_F(SessionTest, InputFilterTurnsOtherCodesIntoDots)
{
    MemoryWire& w = use_remote_session();
    // The length of 8 includes the CR. ESC, C8, 02 and FF each become a dot, while the tab, '~'
    // and the blank stay as they are: seven characters.
    w.to_door = std::string("\x1B\xC8\t\x02~\xFF \r", 8);
    EXPECT_EQ(read_line(), "..\t.~. ");
}

// Every line input, typed once with BS and once with DEL ('#' below): the
// same text and the same echo.
TEST_F(SessionTest, DelEditsExactlyLikeBackspace)
{
    struct Case {
        const char* name;
        std::string typed;
        // A plain function pointer, so the lambdas in the table cannot capture anything; a field's
        // length and frame flag are written inside the lambda.
        Text (*read)();
        const char* result;
    };
    // "ab###" erases once more than there are characters. In the full field the i is refused at
    // length 8, so the erase takes the h and z fills its place: "abcdefgz".
    const Case cases[] = {
        {"line", "abc##d\r", [] { return read_line(); }, "ad"},
        {"line, first key", "#x\r", [] { return read_line(); }, "x"},
        {"line, all erased", "ab###\r", [] { return read_line(); }, ""},
        {"stacked line", "a;bx#\r", [] { return read_line(); }, "a"},
        {"number", "12#3\r", [] { return Text(std::to_string(read_number())); }, "13"},
        {"field", "abc#d\r", [] { return read_field(8, false); }, "abd"},
        {"full field", "abcdefghi#z\r", [] { return read_field(8, false); }, "abcdefgz"},
        {"framed field", "ab#c\r", [] { return read_field(4, true); }, "ac"},
    };
    MemoryWire& w = use_remote_session();
    door_session.caller.ansi_capable = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string echo[2];
        int n = 0;
        for (char backspace : {'\b', '\x7F'}) {
            // The stacked line returns "a" and leaves "b" behind. Without this clear, the DEL pass
            // would be answered by that "b" instead of by its own keys.
            door_session.input.command_stack.clear();
            std::string typed = c.typed;
            std::replace(typed.begin(), typed.end(), '#', backspace);
            w.to_door = typed;
            EXPECT_EQ(c.read(), c.result) << "backspace " << int(backspace);
            echo[n++] = remote_sent();
        }
        EXPECT_EQ(echo[1], echo[0]);
        // The two echoes are equal by now, so one search covers both: a typed DEL is not sent back
        // to the caller.
        EXPECT_EQ(echo[0].find('\x7F'), std::string::npos);
    }
}

TEST_F(SessionTest, ReadLineHasNoLengthLimitButKeeps255)
{
    MemoryWire& w = use_remote_session();
    // The 45 characters past the 255th are still echoed, so the caller sees 300 while the returned
    // text stops at 255.
    w.to_door = std::string(300, 'a') + "\r";
    EXPECT_EQ(read_line().size(), 255u);
    EXPECT_EQ(remote_sent(), std::string(300, 'a') + "\r\n");
}

TEST_F(SessionTest, StackedAnswersFeedTheNextPrompts)
{
    MemoryWire& w = use_remote_session();
    w.to_door = "alpha;beta\r";
    EXPECT_EQ(read_line(), "alpha");
    EXPECT_EQ(remote_sent(), "alpha;beta\r\n");
    EXPECT_EQ(door_session.input.command_stack, "beta");
    // Nothing is left on the wire: the answer comes from the stack and is echoed with a line end,
    // as if it had been typed.
    EXPECT_EQ(read_line(), "beta");
    EXPECT_EQ(remote_sent(), "beta\r\n");
    // The stack is used up: the field waits for typed input again.
    w.to_door = "gamma\r";
    EXPECT_EQ(read_field(8, false), "gamma");
}

TEST_F(SessionTest, EmptyStackedAnswerWaitsForTypedInput)
{
    MemoryWire& w = use_remote_session();
    w.to_door = "a;;b\r";
    EXPECT_EQ(read_line(), "a");
    // The stack holds ";b" here. Its empty first answer is dropped and the read waits for keys
    // instead, so "b" is left for the read after that.
    w.to_door = "typed\r";
    EXPECT_EQ(read_line(), "typed");
    EXPECT_EQ(read_line(), "b");
    EXPECT_EQ(door_session.input.command_stack, "");
}

TEST_F(SessionTest, PopStackedCommand)
{
    struct Case {
        const char* stack;
        const char* answer;
        const char* rest;
    };
    // An empty answer can mean an empty stack or an empty entry, as "" and ";b" show. The ';' is
    // removed with the answer, so "a;" and "a" leave the same empty stack.
    const Case cases[] = {
        {"a;b;c", "a", "b;c"}, {"a", "a", ""}, {"", "", ""}, {";b", "", "b"}, {"a;", "a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stack);
        door_session.input.command_stack = c.stack;
        EXPECT_EQ(pop_stacked_command(), c.answer);
        EXPECT_EQ(door_session.input.command_stack, c.rest);
    }
}

TEST_F(SessionTest, ReadFieldTakesTheStackOrTheKeysUpToItsLength)
{
    struct Case {
        const char* name;
        const char* stack;
        const char* typed;
        std::uint16_t length;
        bool framed;
        bool ansi;
        const char* answer;
        // For this and stack_after, nullopt means that the case does not check the value, which
        // differs from expecting an empty string.
        std::optional<std::string> sent;
        std::optional<std::string> stack_after;
        bool grey_on_black_after = false; // the session's colours once the field is read
    };
    // The drawn frame is four blanks on blue, then four BS back to its start. On CR "hi" is
    // written again in white on black, with two blanks to wipe the rest of the frame. In the case
    // with keys beyond the length, i and j get no echo, BS takes the h, and k replaces it.
    const Case cases[] = {
        {"framed field drawn for an ANSI caller", "", "hi\r", 4, true, true, "hi",
         "\x1B[44m    \b\b\b\bhi\x1B[1;37m\x1B[40m\b\bhi  \x1B[0m\r\n", std::nullopt, true},
        {"framed field plain without ANSI", "", "hi\r", 4, true, false, "hi", "hi\r\n"},
        {"a stacked answer cut and shown in white", "abcdefghijk;next", "", 8, true, false, "abcdefgh",
         "\x1B[1;37mabcdefgh\x1B[0m", "next"},
        {"keys beyond the length ignored", "", "abcdefghij\bk\r", 8, false, false, "abcdefgk", "abcdefgh\b \bk\r\n"},
        {"a typed stack keeps the rest", "", "ab;cd\r", 8, false, false, "ab", std::nullopt, "cd"},
    };
    MemoryWire& w = use_remote_session();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        door_session.input.command_stack = c.stack;
        door_session.caller.ansi_capable = c.ansi;
        w.to_door = c.typed;
        EXPECT_EQ(read_field(c.length, c.framed).str(), c.answer);
        // Taken even when the case has nothing to compare, so that its output does not run into
        // the next case's.
        const std::string sent = remote_sent();
        if (c.sent) {
            EXPECT_EQ(sent, *c.sent);
        }
        if (c.stack_after) {
            EXPECT_EQ(door_session.input.command_stack, *c.stack_after);
        }
        if (c.grey_on_black_after) {
            EXPECT_EQ(door_session.screen.current_fore, 7);
            EXPECT_EQ(door_session.screen.current_back, 0);
        }
    }
}

TEST_F(SessionTest, ReadNumberTakesTheLow16Bits)
{
    struct Case {
        const char* typed;
        std::int16_t value;
    };
    // 70000 - 65536 = 4464, and 40000 - 65536 = -25536 as a signed value. A leading blank is
    // accepted, but a trailing one makes the number 0, like other text that is not a number.
    const Case cases[] = {
        {"12x", 0}, {" 42", 42}, {"-5", -5}, {"$FF", 255}, {"70000", 4464},
        {"", 0}, {"42 ", 0}, {"+7", 7}, {"40000", -25536}, {"-", 0},
    };
    MemoryWire& w = use_remote_session();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        w.to_door = std::string(c.typed) + "\r";
        EXPECT_EQ(read_number(), c.value);
    }
}

TEST_F(SessionTest, LocalLineInputEchoesLocally)
{
    use_local_session();
    crt_goto_xy(1, 1);
    keyboard_feed("abc\bd\r");
    EXPECT_EQ(read_line(), "abd");
    EXPECT_EQ(row_text(1), "abd");
    EXPECT_EQ(crt_where_y(), 2);
}

// Cursor keys edit every line input, from the caller's terminal (CSI and SS3
// sequences, with or without modifiers) and from the local keyboard alike:
// the text returned and the line both screens show agree.  Other cursor and
// function keys insert nothing.
TEST_F(SessionTest, CursorKeysEditEveryLineInput)
{
    // End is in the SS3 form and the others are in the CSI form, so the table covers both.
    const std::string left = "\x1B[D", right = "\x1B[C", home = "\x1B[H", end = "\x1BOF", del = "\x1B[3~";
    struct Case {
        const char* name;
        std::string typed;
        Text (*read)();
        const char* result;
        bool caller_only = false;
    };
    // In "abcd" two Lefts put the cursor on the c, so Delete gives "abd". The sequence ending in
    // "2c" is a terminal's report about itself, not a key, and is swallowed whole.
    const Case cases[] = {
        {"insert before the cursor", "abc" + left + left + "X\r", [] { return read_line(); }, "aXbc"},
        {"home, then type", "abc" + home + "Z\r", [] { return read_line(); }, "Zabc"},
        {"delete under the cursor", "abcd" + left + left + del + "\r", [] { return read_line(); }, "abd"},
        {"backspace inside the line", "abc" + left + "\b\r", [] { return read_line(); }, "ac"},
        {"home, right, end, type", "abc" + home + right + end + "d\r", [] { return read_line(); }, "abcd"},
        {"left at the start, right and delete at the end", left + "ab" + right + del + home + left + "\r",
         [] { return read_line(); }, "ab"},
        {"a modifier is ignored", "ab\x1B[1;5D" + std::string("\x1BOD") + "x\r", [] { return read_line(); }, "xab"},
        {"other keys insert nothing", "a\x1B[A\x1B[B\x1B[5~\x1B[2~\x1B[?1;2cb\r", [] { return read_line(); }, "ab"},
        // Locally the function keys are the sysop's.
        {"the caller's function keys insert nothing", "a\x1B[11~\x1B[15~\x1BOP\x1BOQ\x1B[21~b\r",
         [] { return read_line(); }, "ab", true},
        {"field", "abd" + left + "c\r", [] { return read_field(8, false); }, "abcd"},
        {"full field takes no insert", "abcd" + left + "x\r", [] { return read_field(4, false); }, "abcd"},
        {"framed field", "ab" + home + del + "x\r", [] { return read_field(4, true); }, "xb"},
        {"number", "13" + left + "2\r", [] { return Text(std::to_string(read_number())); }, "123"},
    };
    use_remote_session();
    door_session.caller.ansi_capable = true;
    // The caller's pass has to come first: use_local_session() turns local mode on, and nothing in
    // the loop turns it off again.
    for (bool remote : {true, false}) {
        if (!remote)
            use_local_session();
        for (const Case& c : cases) {
            if (c.caller_only && !remote)
                continue;
            SCOPED_TRACE(std::string(c.name) + (remote ? ", caller" : ", local"));
            crt_clr_scr();
            if (remote)
                wire->to_door = c.typed;
            else
                keyboard_feed(c.typed);
            EXPECT_EQ(c.read(), c.result);
            std::string shown = row_text(1);
            // Blanks left by an erased character or by the frame do not count. On a blank row npos
            // + 1 wraps to 0, which gives an empty string.
            EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1), c.result);
        }
    }
}

// A lone ESC from the caller is still the ESC key (here, in a line, "."),
// after the pause; ESC and a key that starts no sequence are both keys, and
// an ESC before a sequence is a key of its own (here, Left moves before it).
TEST_F(SessionTest, LoneEscapeFromTheCallerIsAKey)
{
    MemoryWire& w = use_remote_session();
    // The second chunk arrives only once the door has gone idle, so the ESC stands alone on the
    // wire for a while and cannot be joined to the x.
    type_in_time_slices({{"\x1B", true}, {"x\r", true}});
    EXPECT_EQ(read_line(), ".x");
    w.to_door = "\x1Bq\x1B\x1B[Dz\r";
    EXPECT_EQ(read_line(), ".qz.");
}
