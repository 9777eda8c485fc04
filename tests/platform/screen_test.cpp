#include <gtest/gtest.h>

#include "platform/dos/interrupts.h"
#include "platform/platform.h"
#include "platform/dos/screen.h"

namespace {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { platform_reset(); }
};

std::uint8_t char_at(int column, int row) { return screen_cell(column, row).ch; }

} // namespace

TEST_F(ScreenTest, WritesWrapAtTheWindowEdgeAndScrollOnlyTheWindow)
{
    screen_put(1, 25, ScreenCell{'S', 0x1F}); // below the window: must not move
    crt_window(11, 1, 20, 3);
    crt_set_text_attr(0x1E);
    crt_write("Line one..Line two..Line three");
    // Ten columns a row: three rows filled exactly, so the window scrolled once.
    EXPECT_EQ(screen_row_text(1), "          Line two..");
    EXPECT_EQ(screen_row_text(2), "          Line three");
    EXPECT_EQ(screen_row_text(3), "");
    EXPECT_EQ(screen_cell(11, 3).attr, 0x1E); // the new line takes the current attribute
    EXPECT_EQ(screen_cell(21, 3).attr, 0x07); // outside the window untouched
    EXPECT_EQ(crt_where_x(), 1);
    EXPECT_EQ(crt_where_y(), 3);
    EXPECT_EQ(screen_cell(1, 25).ch, 'S');
    EXPECT_EQ(screen_cursor_column(), 11);
}

TEST_F(ScreenTest, ControlCharactersMoveTheCursorWithoutDrawing)
{
    crt_window(1, 1, 80, 24);
    crt_write("ab\b\bX\b\b\bY");
    EXPECT_EQ(screen_row_text(1), "Yb"); // BS stops at column 1
    crt_write("\rZ\n");
    EXPECT_EQ(screen_row_text(1), "Zb");
    EXPECT_EQ(crt_where_x(), 2); // LF keeps the column
    EXPECT_EQ(crt_where_y(), 2);
    crt_write("\a");
    EXPECT_EQ(screen_row_text(2), "");
    EXPECT_EQ(crt_where_x(), 2);
    crt_goto_xy(1, 24);
    crt_write_line("last");
    EXPECT_EQ(screen_row_text(23), "last");
    EXPECT_EQ(crt_where_y(), 24);
}

TEST_F(ScreenTest, GotoOutsideTheWindowIsIgnoredAndPositionsAreWindowRelative)
{
    crt_window(1, 1, 80, 24);
    crt_goto_xy(10, 5);
    const int outside[][2] = {{0, 1}, {1, 0}, {81, 1}, {1, 25}, {-3, 4}};
    for (const auto& p : outside) {
        crt_goto_xy(p[0], p[1]);
        EXPECT_EQ(crt_where_x(), 10) << p[0] << "," << p[1];
        EXPECT_EQ(crt_where_y(), 5) << p[0] << "," << p[1];
    }
    crt_window(41, 11, 60, 15);
    EXPECT_EQ(crt_where_x(), 1); // a new window homes the cursor
    crt_goto_xy(20, 5);
    EXPECT_EQ(screen_cursor_column(), 60);
    EXPECT_EQ(screen_cursor_row(), 15);
    crt_goto_xy(21, 1);
    EXPECT_EQ(crt_where_x(), 20);
}

TEST_F(ScreenTest, ClearToEndOfLineAndClearScreenStayInTheWindow)
{
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            screen_put(column, row, ScreenCell{'#', 0x07});
    crt_window(11, 2, 30, 4);
    crt_set_text_attr(0x4F);
    crt_goto_xy(5, 2);
    crt_clr_eol();
    EXPECT_EQ(screen_row_text(3), std::string(14, '#') + std::string(16, ' ') + std::string(50, '#'));
    EXPECT_EQ(screen_cell(30, 3).attr, 0x4F);
    EXPECT_EQ(crt_where_x(), 5); // the cursor stays
    crt_clr_scr();
    EXPECT_EQ(char_at(10, 2), '#');
    EXPECT_EQ(char_at(11, 2), ' ');
    EXPECT_EQ(char_at(30, 4), ' ');
    EXPECT_EQ(char_at(31, 4), '#');
    EXPECT_EQ(char_at(11, 5), '#');
    EXPECT_EQ(crt_where_x(), 1);
    EXPECT_EQ(crt_where_y(), 1);
}

TEST_F(ScreenTest, DumpIsUtf8LinesWithoutTrailingBlanks)
{
    crt_write("\xC4\xB3 \xE1\xFE  ");
    screen_put(80, 25, ScreenCell{1, 0x07});
    std::string dump = screen_dump_text();
    std::string expected = "\u2500\u2502 \u00DF\u25A0\n" + std::string(23, '\n') + std::string(79, ' ') + "\u263A\n";
    EXPECT_EQ(dump, expected);
    EXPECT_EQ(cp437_to_utf8(0), " ");
    EXPECT_EQ(cp437_to_utf8(0x7F), "\u2302");
    EXPECT_EQ(cp437_to_utf8(0xFF), "\u00A0");
}

TEST_F(ScreenTest, VideoBiosAnswers)
{
    crt_write("text");
    Registers r;
    r.ax = 0x0F00;
    intr(0x10, r);
    EXPECT_EQ(r.al(), 3);
    EXPECT_EQ(r.ah(), 80);
    EXPECT_EQ(r.bh(), 0);

    r = {};
    r.ax = 0x1130;
    intr(0x10, r);
    EXPECT_EQ(r.cx, 16);

    r = {};
    r.ax = 0x1200;
    r.bx = 0x0010;
    intr(0x10, r);
    EXPECT_EQ(r.bx, 0x0003); // BH 0 colour, BL 3 memory

    r = {};
    intr(0x11, r);
    EXPECT_EQ((r.ax >> 4) & 3, 2); // 80x25 colour

    r = {};
    r.ax = 0x0100;
    r.cx = 0x2000;
    intr(0x10, r);
    EXPECT_EQ(screen_cursor_shape(), 0x2000);

    r = {};
    r.ax = 0x0200;
    r.dx = 0x0409; // row 5, column 10
    intr(0x10, r);
    EXPECT_EQ(crt_where_x(), 10);
    EXPECT_EQ(crt_where_y(), 5);
    r = {};
    r.ax = 0x0300;
    intr(0x10, r);
    EXPECT_EQ(r.dx, 0x0409);
    EXPECT_EQ(r.cx, 0x2000);

    r = {};
    r.ax = 0x0941;
    r.bx = 0x001E;
    r.cx = 3;
    intr(0x10, r);
    EXPECT_EQ(screen_row_text(5), "         AAA");
    EXPECT_EQ(screen_cell(12, 5).attr, 0x1E);
    EXPECT_EQ(crt_where_x(), 10);

    r = {};
    r.ax = 0x0001; // mode 1: screen cleared, mode recorded
    intr(0x10, r);
    EXPECT_EQ(screen_video_mode(), 1);
    EXPECT_EQ(screen_row_text(1), "");
    EXPECT_EQ(screen_cursor_shape(), 0x0607);
}
