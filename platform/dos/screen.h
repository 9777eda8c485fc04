// The 80x25 colour text screen of the virtual PC and its BIOS/CRT
// operations: video memory of character and attribute cells, a text window,
// the cursor and its shape, the current text attribute, INT 10h (video) and
// INT 11h (equipment word).  Drawn on the host terminal by terminal.cpp.
//
// Columns and rows count from 1.  crt_* positions are relative to the text
// window, as the CRT unit of the DOS run time has them; screen_* positions
// are absolute.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/cp437.h"

constexpr int screen_width = 80;
constexpr int screen_height = 25;

struct ScreenCell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
};

// The text window, absolute columns and rows, inclusive.
void crt_window(int left, int top, int right, int bottom);
int crt_window_left();
int crt_window_top();
int crt_window_right();
int crt_window_bottom();

// Clears the window with the current attribute and homes the cursor.
void crt_clr_scr();
// Clears from the cursor to the window's right edge; the cursor stays.
void crt_clr_eol();
// Moves the cursor inside the window; a position outside it is ignored.
void crt_goto_xy(int column, int row);
int crt_where_x();
int crt_where_y();

std::uint8_t crt_text_attr();
void crt_set_text_attr(std::uint8_t attr);

// Writes at the cursor in the current attribute: advances, wraps at the
// window's right edge and scrolls the window; BEL (7) beeps, BS (8) steps
// back inside the row, LF (10) goes down (scrolling), CR (13) to column 1.
void crt_write_char(std::uint8_t c);
void crt_write(std::string_view text);
// crt_write followed by CR LF.
void crt_write_line(std::string_view text);

ScreenCell screen_cell(int column, int row);
// Video memory: row by row, 80 cells a row.
using ScreenCells = std::array<ScreenCell, screen_width * screen_height>;
const ScreenCells& screen_cells();
void screen_put(int column, int row, ScreenCell cell);
// One row as UTF-8 text (CP437 translated), trailing blanks removed.
std::string screen_row_text(int row);
// The whole screen as 25 lines of UTF-8 text, as DOORPC_SCREEN_DUMP writes it.
std::string screen_dump_text();

// The cursor, absolute column and row.
int screen_cursor_column();
int screen_cursor_row();

// Cursor shape as INT 10h AH=01h sets it (CX=2000h hides it).
std::uint16_t screen_cursor_shape();
std::uint8_t screen_video_mode();

// Power-on state (mode 3, window 1..80 x 1..25, attribute 07h, blank
// screen) and the INT 10h and INT 11h handlers.
void screen_install();

