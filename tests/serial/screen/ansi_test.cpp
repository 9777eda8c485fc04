#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/dos/screen.h"
#include "serial/screen/ansi.h"
#include "serial/screen/ansi_canvas.h"

namespace {

struct AnsiCase {
    const char* name;
    std::string bytes;
    int row;              // the screen row checked
    std::string row_text; // as UTF-8
    int column_after, row_after;
    int attr_after;
};

// The kit's window, a fresh interpreter, plain grey on black.
void start()
{
    platform_reset();
    ansi_state = AnsiState{};
    crt_window(1, 1, 80, 24);
    crt_set_text_attr(0x07);
}

std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

const AnsiCase cases[] = {
    {"bold yellow", "\x1b[1;33mA", 1, "A", 2, 1, 0x0E},
    {"reset after bold yellow", "\x1b[1;33m\x1b[0mA", 1, "A", 2, 1, 0x07},
    {"blinking red", "\x1b[5;31m", 1, "", 1, 1, 0x84},
    {"bright blinking red", "\x1b[1;5;31m", 1, "", 1, 1, 0x8C},
    {"bold survives to the next colour", "\x1b[1m\x1b[31m", 1, "", 1, 1, 0x0C},
    {"background alone keeps the foreground", "\x1b[32m\x1b[44m", 1, "", 1, 1, 0x12},
    {"background after bold brightens again", "\x1b[1;32m\x1b[0;32m\x1b[1m\x1b[44m", 1, "", 1, 1, 0x1A},
    {"background after blink blinks again", "\x1b[5;32m\x1b[44m", 1, "", 1, 1, 0x92},
    {"reset with background only", "\x1b[1;33;41m\x1b[0;44m", 1, "", 1, 1, 0x17},
    {"reset with foreground only clears background", "\x1b[44;1;33m\x1b[0;32m", 1, "", 1, 1, 0x02},
    {"reset with bold and blink", "\x1b[34m\x1b[0;1;5m", 1, "", 1, 1, 0x8F},
    {"empty sequence brightens", "\x1b[32m\x1b[m", 1, "", 1, 1, 0x0A},
    {"only code 1 brightens", "\x1b[34m\x1b[1m", 1, "", 1, 1, 0x09},
    {"123 is 12 then 3: brightens", "\x1b[34m\x1b[123m", 1, "", 1, 1, 0x09},
    {"clear window with 2J", "abc\x1b[2J", 1, "", 1, 1, 0x07},
    {"0J resets like 0m", "abc\x1b[1;33m\x1b[0J", 1, "abc", 4, 1, 0x07},
    {"2m clears the window", "abc\x1b[2m", 1, "", 1, 1, 0x07},
    {"home", "\x1b[5;5H\x1b[H", 1, "", 1, 1, 0x07},
    {"column only", "\x1b[;5H", 1, "", 5, 1, 0x07},
    {"two-digit row and column", "\x1b[12;40H", 12, "", 40, 12, 0x07},
    {"row only", "\x1b[7H", 7, "", 1, 7, 0x07},
    {"f is H", "\x1b[5;7fx", 5, "      x", 8, 5, 0x07},
    {"column outside the window ignored", "\x1b[3;3H\x1b[5;90H", 3, "", 3, 3, 0x07},
    {"row 25 is outside the kit's window", "\x1b[3;3H\x1b[25;1H", 3, "", 3, 3, 0x07},
    {"forward past 80 stops at 80", "\x1b[1;79H\x1b[3C", 1, "", 80, 1, 0x07},
    {"forward from column 30 by 59 reaches the right edge", "\x1b[1;30H\x1b[59Cx", 1, spaces(79) + "x", 1, 2, 0x07},
    {"forward to 80", "\x1b[1;77H\x1b[3C", 1, "", 80, 1, 0x07},
    {"forward by default one", "\x1b[C", 1, "", 2, 1, 0x07},
    {"count 0 moves nothing", "\x1b[0C\x1b[0B", 1, "", 1, 1, 0x07},
    {"255D from mid-line goes to column 1", "\x1b[5;40H\x1b[255Dx", 5, "x", 2, 5, 0x07},
    {"back past column 1 stops at 1", "\x1b[1;2H\x1b[2D", 1, "", 1, 1, 0x07},
    {"back", "\x1b[1;20H\x1b[19D", 1, "", 1, 1, 0x07},
    {"a move's count takes all its digits", "\x1b[1;80H\x1b[123D", 1, "", 1, 1, 0x07},
    {"up", "\x1b[10;1H\x1b[9A", 1, "", 1, 1, 0x07},
    {"up past the top stops at row 1", "\x1b[10;7H\x1b[10A", 1, "", 7, 1, 0x07},
    {"down", "\x1b[11B", 12, "", 1, 12, 0x07},
    {"down past the bottom stops at the window's last row", "\x1b[20;3H\x1b[99B", 24, "", 3, 24, 0x07},
    {"a move's second number is not looked at", "\x1b[1;10H\x1b[2;50C", 1, "", 12, 1, 0x07},
    {"save and restore", "\x1b[5;10H\x1b[s\x1b[1;1H\x1b[u", 5, "", 10, 5, 0x07},
    {"restore before save ignored", "\x1b[3;3H\x1b[u", 3, "", 3, 3, 0x07},
    {"clear to end of line", "abcdef\x1b[1;3H\x1b[K", 1, "ab", 3, 1, 0x07},
    {"lower-case k clears too", "abcdef\x1b[1;3H\x1b[k", 1, "ab", 3, 1, 0x07},
    {"ESC ( writes the ESC and drops the parenthesis", "\x1b(Bx", 1, "\u2190Bx", 4, 1, 0x07},
    {"abandoned sequence clears bold", "\x1b[1m\x1b(A\x1b[32m", 1, "\u2190A", 3, 1, 0x02},
    {"carriage return drops the sequence", "ab\x1b[1\rc", 1, "abc", 4, 1, 0x07},
    {"next sequence starts empty", "\x1b[1\r\x1b[5Cx", 1, "     x", 7, 1, 0x07},
    {"ESC inside a sequence continues it", "\x1b[1\x1b[33m", 1, "", 1, 1, 0x0E},
    {"0Eh shows the sequence as text", "\x1b[1\x0e", 1, "[1\u266B", 1, 2, 0x07},
    {"tab at column 1", "\tx", 1, "       x", 9, 1, 0x07},
    {"tab at column 8", "1234567\tx", 1, "1234567" + spaces(8) + "x", 17, 1, 0x07},
    {"form feed inside a sequence", "abc\x1b[1;3\x0c" "2mx", 1, "x", 2, 1, 0x0A},
    {"tab inside a sequence", "\x1b[1\t;32mx", 1, "       x", 9, 1, 0x0A},
    {"a byte above 127 does not end a sequence", "\x1b[1;\xb3" "33mx", 1, "x", 2, 1, 0x0E},
    {"overlong sequence ends harmlessly", "\x1b[" + std::string(300, '1') + "mX", 1, "X", 2, 1, 0x07},
    {"private mode then 255D: read whole, nothing lost", "\x1b[5;40H\x1b[?7h\x1b[255Dx", 5, "x", 2, 5, 0x07},
    {"private sequences of each marker end at any final", "\x1b[?25l\x1b[=5h\x1b[>1;2c\x1b[?1049hx", 1, "x", 2, 1, 0x07},
    {"a private sequence does not move or colour", "\x1b[1;33m\x1b[?3J\x1b[?2Dx", 1, "x", 2, 1, 0x0E},
    {"a marker after the first parameter is a parameter", "\x1b[3?1mx", 1, "x", 2, 1, 0x08},
    {"carriage return drops a private sequence", "\x1b[?7\rx\x1b[1Cy", 1, "x y", 4, 1, 0x07},
    {"text scrolls inside the window", "\x1b[24;1Hend\r\n", 23, "end", 1, 24, 0x07},
};

void check(const AnsiCase& c, const std::string& how)
{
    EXPECT_EQ(screen_row_text(c.row), c.row_text) << c.name << how;
    EXPECT_EQ(crt_where_x(), c.column_after) << c.name << how;
    EXPECT_EQ(crt_where_y(), c.row_after) << c.name << how;
    EXPECT_EQ(crt_text_attr(), c.attr_after) << c.name << how;
}

} // namespace

TEST(AnsiInterpreter, SequencesActOnTheScreenWhetherWrittenWholeOrSplit)
{
    for (const auto& c : cases) {
        start();
        ansi_write_text(c.bytes);
        check(c, " (one write)");
        for (std::size_t cut = 1; cut < c.bytes.size(); cut += 3) {
            start();
            ansi_write_text(std::string_view(c.bytes).substr(0, cut));
            ansi_write_text(std::string_view(c.bytes).substr(cut));
            check(c, " (split at " + std::to_string(cut) + ")");
        }
    }
}

TEST(AnsiInterpreter, ResetEndsASequenceAndForgetsBoldAndBlink)
{
    start();
    ansi_write_text("\x1b[1;5;34m\x1b[1");
    ansi_reset();
    ansi_write_text("x\x1b[32m");
    EXPECT_EQ(screen_row_text(1), "x");
    EXPECT_EQ(crt_text_attr(), 0x02);
}

TEST(AnsiInterpreter, TabInAWindowNarrowerThanEightColumnsEndsAtTheWrap)
{
    start();
    crt_window(1, 1, 5, 24);
    ansi_write_text("ab\tx");
    EXPECT_EQ(screen_row_text(1), "ab");
    EXPECT_EQ(screen_row_text(2), "x");
    EXPECT_EQ(crt_where_x(), 2);
}

TEST(AnsiInterpreter, CursorMovesStopAtTheEdgesOfANarrowWindow)
{
    start();
    crt_window(11, 3, 50, 12); // 40 columns, 10 rows
    ansi_write_text("\x1b[5;30H\x1b[59C");
    EXPECT_EQ(crt_where_x(), 40);
    ansi_write_text("\x1b[20B");
    EXPECT_EQ(crt_where_y(), 10);
    ansi_write_text("\x1b[255D\x1b[255A");
    EXPECT_EQ(crt_where_x(), 1);
    EXPECT_EQ(crt_where_y(), 1);
}

// A tab whose blanks wrap past a canvas's last row fills it, and the
// drawing ends there instead of writing blanks that never move the cursor.
TEST(AnsiInterpreter, ATabThatWrapsOffAFullCanvasEndsTheDrawing)
{
    AnsiCanvas canvas(2);
    AnsiState state;
    ansi_draw(state, canvas, std::string(159, 'x') + "\tY");
    EXPECT_TRUE(canvas.full());
    EXPECT_EQ(canvas.cell(80, 2).ch, ' ');
    EXPECT_EQ(canvas.used_rows(), 2);
}
