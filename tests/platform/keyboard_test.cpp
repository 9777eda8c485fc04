#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/interrupts.h"
#include "platform/dos/keyboard.h"
#include "platform/platform.h"

namespace {

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { platform_reset(); }
};

// Every key code waiting, as crt_read_key delivers them.
std::vector<int> drain()
{
    std::vector<int> codes;
    while (crt_key_pressed())
        codes.push_back(crt_read_key());
    return codes;
}

std::vector<int> extended(int scan) { return {0, scan}; }

} // namespace

TEST_F(KeyboardTest, DecodesTerminalBytesIntoBiosCodes)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int> codes;
    } cases[] = {
        {"printable", "aZ~", {'a', 'Z', '~'}},
        {"enter, tab, ctrl letters", "\r\t\x01\x1a", {13, 9, 1, 26}},
        {"delete is backspace", "\x7f\b", {8, 8}},
        {"nul dropped", std::string("x\0y", 3), {'x', 'y'}},
        {"xterm F1", "\x1bOP", extended(59)},
        {"xterm F4", "\x1bOS", extended(62)},
        {"vt220 F1", "\x1b[11~", extended(59)},
        {"vt220 F5", "\x1b[15~", extended(63)},
        {"vt220 F6", "\x1b[17~", extended(64)},
        {"vt220 F10", "\x1b[21~", extended(68)},
        {"linux F1", "\x1b[[A", extended(59)},
        {"linux F5", "\x1b[[E", extended(63)},
        {"up", "\x1b[A", extended(72)},
        {"down", "\x1b[B", extended(80)},
        {"right", "\x1b[C", extended(77)},
        {"left", "\x1b[D", extended(75)},
        {"application up", "\x1bOA", extended(72)},
        {"ctrl-up counts as up", "\x1b[1;5A", extended(72)},
        {"home", "\x1b[H", extended(71)},
        {"end", "\x1bOF", extended(79)},
        {"vt220 home", "\x1b[1~", extended(71)},
        {"insert", "\x1b[2~", extended(82)},
        {"delete", "\x1b[3~", extended(83)},
        {"linux end", "\x1b[4~", extended(79)},
        {"ansi-bbs end", "\x1b[K", extended(79)},
        {"page up", "\x1b[5~", extended(73)},
        {"page down", "\x1b[6~", extended(81)},
        {"unknown tilde dropped", "a\x1b[99~b", {'a', 'b'}},
        {"unknown final dropped", "a\x1b[2Zb", {'a', 'b'}},
        {"private parameters dropped", "a\x1b[?1;2cb", {'a', 'b'}},
        {"intermediate dropped", "a\x1b[1 qb", {'a', 'b'}},
        {"unknown ss3 dropped", "a\x1bOzb", {'a', 'b'}},
        {"overlong sequence dropped", "a\x1b[" + std::string(40, '1') + "~b", {'a', 'b'}},
        {"huge number dropped", "a\x1b[99999999999~b", {'a', 'b'}},
        {"control byte breaks a sequence", "\x1b[1\rx", {13, 'x'}},
        {"esc then letter", "\x1bx", {27, 'x'}},
        {"esc esc arrow", "\x1b\x1b[A", {27, 0, 72}},
        {"utf-8 to cp437", "\xc3\xa9\xe2\x94\x80\xc3\x9f", {0x82, 0xC4, 0xE1}},
        {"utf-8 without glyph is ?", "a\xe2\x82\xacz\xf0\x9f\x98\x80", {'a', '?', 'z', '?'}},
        {"broken utf-8 dropped", "a\xc3z\x80", {'a', 'z'}},
        {"smiley is not ctrl-a", "\xe2\x98\xba", {'?'}},
    };
    for (const auto& c : cases) {
        keyboard_install();
        keyboard_feed(c.bytes);
        EXPECT_EQ(drain(), c.codes) << c.name;
    }
}

TEST_F(KeyboardTest, SequencesSplitAcrossReadsAreJoined)
{
    const std::string sequences[] = {"\x1b[11~", "\x1bOP", "\x1b[[A", "\x1b[6~", "\xe2\x94\x80"};
    for (const auto& s : sequences) {
        for (std::size_t cut = 1; cut < s.size(); ++cut) {
            keyboard_install();
            keyboard_feed(s.substr(0, cut));
            EXPECT_FALSE(crt_key_pressed()) << "cut " << cut << " of " << s.substr(1);
            keyboard_feed(s.substr(cut));
            std::vector<int> codes = drain();
            EXPECT_EQ(codes.size(), s[0] == '\x1b' ? 2u : 1u) << "cut " << cut << " of " << s.substr(1);
        }
    }
}

TEST_F(KeyboardTest, LoneEscapeBecomesTheEscapeKeyAfterAPause)
{
    keyboard_feed("\x1b");
    EXPECT_FALSE(crt_key_pressed()); // the rest of a sequence may still come
    EXPECT_EQ(crt_read_key(), 27);   // blocks until the pause has passed
    EXPECT_FALSE(crt_key_pressed());

    // An unfinished sequence cut short by a new ESC is dropped, not delivered.
    keyboard_feed("\x1b[1");
    keyboard_feed("\x1b");
    EXPECT_EQ(crt_read_key(), 27);
    EXPECT_FALSE(crt_key_pressed());
}

TEST_F(KeyboardTest, BiosInterruptGivesScanAndCharacterWords)
{
    keyboard_feed("A\x1b[21~");
    Registers r;
    r.ax = 0x0100;
    intr(0x16, r);
    EXPECT_EQ(r.flags & 0x0040, 0);
    EXPECT_EQ(r.ax, 'A');
    r.ax = 0x0000;
    intr(0x16, r);
    EXPECT_EQ(r.ax, 'A');
    r.ax = 0x1000;
    intr(0x16, r);
    EXPECT_EQ(r.ax, 68 << 8); // F10
    r.ax = 0x1100;
    intr(0x16, r);
    EXPECT_NE(r.flags & 0x0040, 0);
}

TEST_F(KeyboardTest, FunctionKeysAreTakenOutFromBetweenOtherKeys)
{
    keyboard_feed("a\x1b[21~b\x1b[A\x1bOPc");
    EXPECT_EQ(crt_take_extended_key(59, 68), 68); // F10, the first of them
    EXPECT_EQ(crt_take_extended_key(59, 68), 59); // then F1
    EXPECT_EQ(crt_take_extended_key(59, 68), 0);  // the up key is not one of them
    std::vector<int> rest = {'a', 'b', 0, 72, 'c'};
    EXPECT_EQ(drain(), rest);
}
