/*
 * Checks what colour changes send to the caller and what they do to the local text attribute. One
 * table drives the remote cases: each row sets a starting pair in the session, makes one request,
 * then compares the bytes sent and the pair recorded. The later tests run local sessions, where no
 * bytes may reach the line while the session's colours still follow the requests.
 */
#include "session_fixture.h"
#include "tests/support/memory_wire.h"

namespace {

struct ColourCase {
    const char* name;
    std::uint8_t fore_before, back_before;
    bool both; // set_colors(fore, back) rather than set_foreground(fore)
    // Without both, back only takes part in the range check; the background expected afterwards is
    // back_before.
    std::uint8_t fore, back;
    const char* sent;
};

// Foregrounds are PC numbers: 0 to 15, plus 16 for blinking. ANSI orders the hues differently, so
// PC 1 (blue) is 34 and PC 4 (red) is 31. Bright or blinking is dropped here through code 0, which
// also clears the background: going from 14 on 1 to 3 therefore sends 0;36 and then 44 again.
const ColourCase colour_cases[] = {
    {"normal_to_bright", 7, 0, false, 15, 0, "\x1B[1;37m"},
    {"bright_to_normal_resends_background", 14, 1, false, 3, 0, "\x1B[0;36;44m"},
    {"blinking_to_bright", 20, 0, false, 9, 0, "\x1B[0;1;34m"},
    {"bright_to_bright_blinking", 9, 0, false, 25, 0, "\x1B[5;34m"},
    {"normal_to_bright_blinking", 2, 0, false, 26, 0, "\x1B[1;5;32m"},
    {"blinking_to_bright_blinking", 17, 0, false, 28, 0, "\x1B[1;31m"},
    {"bright_blinking_to_blinking_on_red", 28, 4, false, 22, 0, "\x1B[0;5;33;41m"},
    {"same_class", 2, 3, false, 4, 0, "\x1B[31m"},
    {"to_grey_on_black_is_reset", 15, 0, false, 7, 0, "\x1B[0m"},
    {"colors_normal_to_bright_on_red", 7, 0, true, 12, 4, "\x1B[1;31;41m"},
    {"colors_reset_gives_black_background", 14, 1, true, 3, 0, "\x1B[0;36m"},
    {"colors_reset_with_background", 14, 1, true, 3, 2, "\x1B[0;36;42m"},
    {"colors_to_grey_on_black_is_reset", 28, 5, true, 7, 0, "\x1B[0m"},
    {"colors_same_fore_is_background_only", 12, 0, true, 12, 6, "\x1B[43m"},
    {"colors_same_back_is_foreground_only", 7, 0, true, 15, 0, "\x1B[1;37m"},
    {"background_to_black_with_grey_is_reset", 7, 3, true, 7, 0, "\x1B[0m"},
    {"unchanged_sends_nothing", 7, 0, false, 7, 0, ""},
    {"colors_unchanged_sends_nothing", 9, 2, true, 9, 2, ""},
    {"foreground_out_of_range_ignored", 7, 0, false, 32, 0, ""},
    {"colors_background_out_of_range_ignored", 7, 0, true, 9, 8, ""},
};

} // namespace

TEST_F(SessionTest, ColourRequestsSendTheShortestSequence)
{
    use_remote_session();
    for (const ColourCase& c : colour_cases) {
        SCOPED_TRACE(c.name);
        // Set directly in the session, so nothing is sent and no row depends on the one before.
        door_session.screen.current_fore = c.fore_before;
        door_session.screen.current_back = c.back_before;
        if (c.both)
            set_colors(c.fore, c.back);
        else
            set_foreground(c.fore);
        EXPECT_EQ(remote_sent(), c.sent);
        // One bad value rejects the whole request: 9 on 8 leaves the foreground at 7 too.
        bool valid = c.fore <= 31 && c.back <= 7;
        EXPECT_EQ(door_session.screen.current_fore, valid ? c.fore : c.fore_before);
        EXPECT_EQ(door_session.screen.current_back, valid && c.both ? c.back : c.back_before);
    }
}

TEST_F(SessionTest, SetBackgroundSendsItsCodeOrReset)
{
    use_remote_session();
    set_background(4);
    EXPECT_EQ(remote_sent(), "\x1B[41m");
    set_background(0);
    EXPECT_EQ(remote_sent(), "\x1B[0m");
    set_background(8);
    // Empty although two sequences went out earlier: remote_sent gives only what came since its
    // last call.
    EXPECT_EQ(remote_sent(), "");
    EXPECT_EQ(door_session.screen.current_back, 0);
}

TEST_F(SessionTest, LocalSessionSendsNothingButFollowsColours)
{
    use_local_session();
    // Attached so that a byte sent by mistake would show up in w.sent.
    MemoryWire& w = attach_memory_wire(1);
    set_foreground(14);
    set_background(1);
    set_colors(3, 0);
    set_colors(28, 5);
    EXPECT_EQ(w.sent, "");
    EXPECT_EQ(door_session.screen.current_fore, 28);
    EXPECT_EQ(door_session.screen.current_back, 5);
}

TEST_F(SessionTest, LocalAttributeFollowsThePcAttributeRule)
{
    use_local_session();
    crt_set_text_attr(0x07);
    set_foreground(14);
    EXPECT_EQ(crt_text_attr(), 0x0E);
    set_background(4);
    EXPECT_EQ(crt_text_attr(), 0x4E);
    set_foreground(28); // bright blinking red: colour 12 with the blink bit
    // Blink 80h, background 4 as 40h and foreground 0Ch add up to CCh.
    EXPECT_EQ(crt_text_attr(), 0xCC);
    set_background(2);
    EXPECT_EQ(crt_text_attr(), 0xAC);
    set_foreground(3); // a plain colour clears the blink bit again
    EXPECT_EQ(crt_text_attr(), 0x23);
    EXPECT_EQ(door_session.screen.local_fore, 3);
    EXPECT_EQ(door_session.screen.local_back, 2);
}

TEST_F(SessionTest, MonoLeavesTheLocalAttributeButRecordsColours)
{
    use_local_session();
    door_session.settings.local_color = false;
    crt_set_text_attr(0x07);
    set_colors(12, 4);
    EXPECT_EQ(crt_text_attr(), 0x07);
    // Recorded even though the attribute stays 07h.
    EXPECT_EQ(door_session.screen.local_fore, 12);
    EXPECT_EQ(door_session.screen.local_back, 4);
}

TEST_F(SessionTest, LocalScreenOffLeavesLocalColoursAlone)
{
    use_local_session();
    door_session.settings.local_screen_off = true;
    crt_set_text_attr(0x07);
    set_colors(12, 4);
    EXPECT_EQ(crt_text_attr(), 0x07);
    EXPECT_EQ(door_session.screen.current_fore, 12);
}
