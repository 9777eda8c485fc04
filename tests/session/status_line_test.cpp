/*
 * Checks the clock arithmetic, the status line on row 25 and the ways a session ends: time used
 * up, or the sysop's F10. The time left comes from the start time, the minutes allowed and the
 * adjustment in door_session, so a test sets these and then refreshes the line or reads a key.
 * read_key() acts on the sysop's function keys itself and returns the next ordinary key. An ended
 * session arrives as an exit code through exit_code_of().
 */
#include "session/hooks.h"
#include "session/status_line.h"
#include "session_fixture.h"
#include "tests/support/memory_wire.h"

TEST(ElapsedBetween, CountsFromTheStartAcrossMidnight)
{
    struct Case {
        TimeOfDay start, now;
        std::uint16_t hours, minutes, seconds;
    };
    // From 10:59:30 to 11:00:29 the hour and minute both change, yet 59 seconds have passed. A
    // time earlier than the start counts as the next day, so 23:00:00 to 22:59:59 is the longest
    // span, one second short of a day.
    const Case cases[] = {
        {{10, 0, 0}, {10, 0, 0}, 0, 0, 0},
        {{10, 0, 0}, {10, 1, 1}, 0, 1, 1},
        {{10, 59, 30}, {11, 0, 29}, 0, 0, 59},
        {{9, 15, 0}, {11, 20, 5}, 2, 5, 5},
        {{23, 58, 0}, {0, 3, 0}, 0, 5, 0},
        {{23, 0, 0}, {22, 59, 59}, 23, 59, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start.hour << ":" << c.start.minute << " to " << c.now.hour << ":" << c.now.minute);
        Elapsed e = elapsed_between(c.start, c.now);
        EXPECT_EQ(e.hours, c.hours);
        EXPECT_EQ(e.minutes, c.minutes);
        EXPECT_EQ(e.seconds, c.seconds);
    }
}

TEST_F(SessionTest, StatusLineShowsCallerTitleAndClock)
{
    use_local_session();
    door_session.caller.first_name = "JOHN";
    door_session.caller.last_name = "SMITH";
    door_session.screen.door_title = "Vistrel";
    door_session.caller.node_number = 3;
    crt_goto_xy(5, 7);
    refresh_status_line();
    // "Vistrel - Node 3" is 16 characters: column 40 - 8.
    std::string expected = "JOHN SMITH" + std::string(21, ' ') + "Vistrel - Node 3";
    // Name and gap fill 31 columns and the title 16, so 26 blanks bring the row to 73 and the
    // clock starts in column 74.
    expected += std::string(73 - expected.size(), ' ') + "120:00";
    EXPECT_EQ(row_text(25), expected);
    // Light grey on blue.
    EXPECT_EQ(screen_cell(1, 25).attr, 0x17);
    // Window, cursor and colours are put back.
    EXPECT_EQ(crt_window_bottom(), 24);
    EXPECT_EQ(crt_where_x(), 5);
    EXPECT_EQ(crt_where_y(), 7);
    EXPECT_EQ(door_session.screen.local_fore, 7);
    EXPECT_EQ(door_session.screen.local_back, 0);
}

TEST_F(SessionTest, ClockCountsWholeMinutesAndSeconds)
{
    use_local_session();
    start_session_seconds_ago(61);
    refresh_status_line();
    // 120:00 less 1:01 is 118:59, while minutes_left() takes off the one whole minute gone and
    // gives 119.
    EXPECT_EQ(row_text(25).substr(73), "118:59");
    EXPECT_EQ(minutes_left(), 119);
}

TEST_F(SessionTest, StatusLineIsLocalOnly)
{
    use_remote_session();
    refresh_status_line();
    EXPECT_EQ(remote_sent(), "");
}

TEST_F(SessionTest, F7ThreeTimesAddsFifteenMinutes)
{
    use_local_session();
    keyboard_feed(std::string(key_f7) + key_f7 + key_f7 + "x");
    EXPECT_EQ(read_key(), 'x');
    EXPECT_EQ(minutes_left(), 135);
    // No clock second is 999, so the stored value cannot match the present one when the line is
    // refreshed.
    door_session.status.last_seconds = 999;
    refresh_status_line();
    EXPECT_EQ(row_text(25).substr(73), "135:00");
    keyboard_feed(std::string(key_f8) + "y");
    EXPECT_EQ(read_key(), 'y');
    EXPECT_EQ(minutes_left(), 130);
}

TEST_F(SessionTest, F1ShowsTheHelpAndTheSecondPressBringsTheNameBack)
{
    use_local_session();
    door_session.caller.first_name = "ANN";
    door_session.caller.last_name = "LEE";
    refresh_status_line();
    const std::string help = " F1=Help Toggle \u2502 F2=Chat \u2502 F7=+5Min \u2502 F8=-5Min \u2502 F10=Eject \u2502";

    toggle_status_help();
    EXPECT_TRUE(door_session.status.help_shown);
    EXPECT_EQ(row_text(25), help);
    refresh_status_line(); // the clock is drawn again beside the help
    // The bars take three bytes each in UTF-8, so the length compared is in bytes, not columns.
    EXPECT_EQ(row_text(25).substr(0, help.size()), help);
    EXPECT_NE(row_text(25).find("120:00"), std::string::npos);

    toggle_status_help();
    EXPECT_FALSE(door_session.status.help_shown);
    // The second press just clears the flag. The help stays on the row until the next refresh
    // draws the name over it.
    EXPECT_EQ(row_text(25), help);
    refresh_status_line();
    EXPECT_EQ(row_text(25).substr(0, 7), "ANN LEE");
}

TEST_F(SessionTest, TimeUpEndsTheSessionWithALineEnd)
{
    MemoryWire& w = use_remote_session();
    door_session.caller.minutes_allowed = 0;
    w.to_door = "k";
    // The waiting k is not returned: the limit is applied before the key is handed over.
    EXPECT_EQ(exit_code_of([] { read_key(); }), 0);
    EXPECT_EQ(remote_sent(), "\r\n");
}

TEST_F(SessionTest, TimeLimitHoldsWithTheStatusLineOff)
{
    use_local_session();
    door_session.settings.status_line_enabled = false;
    door_session.caller.minutes_allowed = 3;
    // 3 - 5 leaves -2 minutes. The session must end although no clock is drawn.
    door_session.time.minutes_adjust = -5;
    EXPECT_EQ(exit_code_of([] { read_key(); }), 0);
    EXPECT_EQ(row_text(25), "");
}

TEST_F(SessionTest, TimeLimitNotEnforcedLetsTheCallerStay)
{
    use_local_session();
    door_session.caller.minutes_allowed = 0;
    door_session.time.time_limit_enforced = false;
    keyboard_feed("k");
    EXPECT_EQ(read_key(), 'k');
}

// The seconds until the session ends are those until the elapsed whole
// minutes pass the minutes allowed less min_minutes_left.
TEST_F(SessionTest, SecondsUntilTheTimeLimit)
{
    // With 10 minutes allowed and min_left 3, the limit is passed when the eighth minute is
    // complete: 480 seconds, less the 30 elapsed, is 450. When the limit is already behind, as
    // with 1 minute allowed and 61 seconds gone, the result is 0, not negative.
    struct Case {
        std::int16_t allowed, adjust;
        std::uint8_t min_left;
        int elapsed_s;
        std::int32_t seconds;
    } cases[] = {
        {1, 0, 1, 0, 60},   {1, 0, 1, 59, 1},    {1, 0, 1, 61, 0},  {120, 0, 1, 61, 7139},
        {10, -5, 1, 0, 300}, {10, 0, 3, 30, 450}, {0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        door_session.caller.minutes_allowed = c.allowed;
        door_session.time.minutes_adjust = c.adjust;
        door_session.time.min_minutes_left = c.min_left;
        start_session_seconds_ago(c.elapsed_s);
        EXPECT_EQ(seconds_until_time_limit(), c.seconds) << c.allowed << " " << c.elapsed_s;
    }
    door_session.time.time_limit_enforced = false;
    // -1 stands for no limit, which keeps it apart from 0, time already up.
    EXPECT_EQ(seconds_until_time_limit(), -1);
}

TEST_F(SessionTest, StatusLineOffDrawsNothing)
{
    use_local_session();
    door_session.settings.status_line_enabled = false;
    door_session.caller.first_name = "ANN";
    keyboard_feed("k");
    EXPECT_EQ(read_key(), 'k');
    EXPECT_EQ(row_text(25), "");
}

TEST_F(SessionTest, F10EjectsWithExitCodeZero)
{
    MemoryWire& w = use_remote_session();
    door_session.screen.current_fore = 14;
    keyboard_feed(key_f10);
    EXPECT_EQ(exit_code_of([] { read_key(); }), 0);
    EXPECT_EQ(remote_sent(), "\r\n\r\n\x1B[37m");
    // The eject ends the door but does not hang up on the caller.
    EXPECT_TRUE(w.carrier);
}
