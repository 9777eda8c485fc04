// The text screen model: video memory, the CRT unit's text window and
// cursor, and the video BIOS (INT 10h) and equipment word (INT 11h).
#include "platform/dos/screen.h"

#include <algorithm>
#include <array>

#include "platform/dos/interrupts.h"
#include "platform/dos/terminal.h"

namespace {

struct Screen {
    ScreenCells cells {};
    int left = 1, top = 1, right = screen_width, bottom = screen_height;
    int column = 1, row = 1; // absolute
    std::uint8_t attr = 0x07;
    std::uint16_t cursor_shape = 0x0607;
    std::uint8_t video_mode = 3;
};

Screen screen;

// 80x25 colour, as the initial video mode bits 5..4 of the equipment word.
constexpr std::uint16_t equipment_word = 0x0020;
constexpr std::uint16_t vga_character_height = 16;

ScreenCell& cell_at(int column, int row)
{
    return screen.cells[static_cast<std::size_t>((row - 1) * screen_width + (column - 1))];
}

bool on_screen(int column, int row)
{
    return column >= 1 && column <= screen_width && row >= 1 && row <= screen_height;
}

void fill(int left, int top, int right, int bottom, ScreenCell cell)
{
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            cell_at(c, r) = cell;
}

ScreenCell blank() { return ScreenCell{' ', screen.attr}; }

void scroll_window_up()
{
    if (screen.left == 1 && screen.right == screen_width) {
        // Full-width rows lie one after another in video memory: one move.
        std::copy(&cell_at(1, screen.top + 1), &cell_at(1, screen.bottom) + screen_width, &cell_at(1, screen.top));
    } else {
        for (int r = screen.top; r < screen.bottom; ++r)
            std::copy(&cell_at(screen.left, r + 1), &cell_at(screen.right, r + 1) + 1, &cell_at(screen.left, r));
    }
    fill(screen.left, screen.bottom, screen.right, screen.bottom, blank());
}

void line_feed()
{
    if (screen.row < screen.bottom)
        ++screen.row;
    else
        scroll_window_up();
}

void set_mode(std::uint8_t mode)
{
    screen.video_mode = mode & 0x7F;
    screen.left = 1;
    screen.top = 1;
    screen.right = screen_width;
    screen.bottom = screen_height;
    screen.column = 1;
    screen.row = 1;
    screen.cursor_shape = 0x0607;
    if ((mode & 0x80) == 0)
        fill(1, 1, screen_width, screen_height, ScreenCell{' ', 0x07});
}

// INT 10h, the video BIOS.
void video_interrupt(Registers& r)
{
    switch (r.ah()) {
    case 0x00: // set video mode AL (bit 7: keep the screen)
        set_mode(r.al());
        break;
    case 0x01: // cursor shape CX (CH bit 5 hides the cursor)
        screen.cursor_shape = r.cx;
        break;
    case 0x02: // cursor to row DH, column DL (from 0), page BH
        if (on_screen(r.dl() + 1, r.dh() + 1)) {
            screen.column = r.dl() + 1;
            screen.row = r.dh() + 1;
        }
        break;
    case 0x03: // cursor position and shape of page BH
        r.set_dh(static_cast<std::uint8_t>(screen.row - 1));
        r.set_dl(static_cast<std::uint8_t>(screen.column - 1));
        r.cx = screen.cursor_shape;
        break;
    case 0x08: { // character AL and attribute AH at the cursor
        ScreenCell c = cell_at(screen.column, screen.row);
        r.set_al(c.ch);
        r.set_ah(c.attr);
        break;
    }
    case 0x09: { // AL in attribute BL, CX times from the cursor; the cursor stays
        int column = screen.column;
        int row = screen.row;
        for (int i = 0; i < r.cx && on_screen(column, row); ++i) {
            cell_at(column, row) = ScreenCell{r.al(), r.bl()};
            if (++column > screen_width) {
                column = 1;
                ++row;
            }
        }
        break;
    }
    case 0x0F: // video mode AL, columns AH, page BH
        r.set_al(screen.video_mode);
        r.set_ah(screen_width);
        r.set_bh(0);
        break;
    case 0x11: // character generator; AL=30h: font information
        if (r.al() == 0x30) {
            r.cx = vga_character_height;
            r.set_dl(screen_height - 1);
        }
        break;
    case 0x12: // alternate select; BL=10h: EGA/VGA information
        if (r.bl() == 0x10) {
            r.set_bh(0); // colour display
            r.set_bl(3); // 256 KB
            r.cx = 0x0009;
        }
        break;
    default:
        break;
    }
}

void equipment_interrupt(Registers& r) { r.ax = equipment_word; }

} // namespace

void crt_window(int left, int top, int right, int bottom)
{
    if (left < 1 || top < 1 || right > screen_width || bottom > screen_height || left > right ||
        top > bottom)
        return;
    screen.left = left;
    screen.top = top;
    screen.right = right;
    screen.bottom = bottom;
    screen.column = left;
    screen.row = top;
}

int crt_window_left() { return screen.left; }
int crt_window_top() { return screen.top; }
int crt_window_right() { return screen.right; }
int crt_window_bottom() { return screen.bottom; }

void crt_clr_scr()
{
    fill(screen.left, screen.top, screen.right, screen.bottom, blank());
    screen.column = screen.left;
    screen.row = screen.top;
}

void crt_clr_eol()
{
    if (screen.row >= screen.top && screen.row <= screen.bottom)
        fill(screen.column, screen.row, screen.right, screen.row, blank());
}

void crt_goto_xy(int column, int row)
{
    int c = screen.left + column - 1;
    int r = screen.top + row - 1;
    if (column < 1 || row < 1 || c > screen.right || r > screen.bottom)
        return;
    screen.column = c;
    screen.row = r;
}

int crt_where_x() { return screen.column - screen.left + 1; }
int crt_where_y() { return screen.row - screen.top + 1; }

std::uint8_t crt_text_attr() { return screen.attr; }
void crt_set_text_attr(std::uint8_t attr) { screen.attr = attr; }

namespace {

// BEL, BS, LF and CR act; every other byte is a glyph.
constexpr bool is_screen_control(std::uint8_t c) { return c == 7 || c == 8 || c == 10 || c == 13; }

[[gnu::noinline]] void write_control(std::uint8_t c)
{
    switch (c) {
    case 7: // BEL
        terminal_beep();
        break;
    case 8: // BS
        if (screen.column > screen.left)
            --screen.column;
        break;
    case 10: // LF
        line_feed();
        break;
    case 13: // CR
        screen.column = screen.left;
        break;
    }
}

} // namespace

void crt_write_char(std::uint8_t c)
{
    if (is_screen_control(c)) {
        write_control(c);
        return;
    }
    // The cursor never leaves the screen; one test keeps memory safe anyway.
    auto cell = static_cast<std::size_t>((screen.row - 1) * screen_width + (screen.column - 1));
    if (cell < screen.cells.size())
        screen.cells[cell] = ScreenCell{c, screen.attr};
    if (++screen.column > screen.right) {
        screen.column = screen.left;
        line_feed();
    }
}

void crt_write(std::string_view text)
{
    for (char c : text)
        crt_write_char(static_cast<std::uint8_t>(c));
}

void crt_write_line(std::string_view text)
{
    crt_write(text);
    crt_write("\r\n");
}

const ScreenCells& screen_cells() { return screen.cells; }

ScreenCell screen_cell(int column, int row)
{
    return on_screen(column, row) ? cell_at(column, row) : ScreenCell{};
}

void screen_put(int column, int row, ScreenCell cell)
{
    if (on_screen(column, row))
        cell_at(column, row) = cell;
}

std::string screen_row_text(int row)
{
    if (row < 1 || row > screen_height)
        return {};
    int last = screen_width;
    // Blank and NUL both show as a blank.
    while (last >= 1 && (cell_at(last, row).ch == ' ' || cell_at(last, row).ch == 0))
        --last;
    std::string text;
    for (int c = 1; c <= last; ++c)
        text += cp437_to_utf8(cell_at(c, row).ch);
    return text;
}

std::string screen_dump_text()
{
    std::string dump;
    for (int r = 1; r <= screen_height; ++r) {
        dump += screen_row_text(r);
        dump += '\n';
    }
    return dump;
}

int screen_cursor_column() { return screen.column; }
int screen_cursor_row() { return screen.row; }

std::uint16_t screen_cursor_shape() { return screen.cursor_shape; }
std::uint8_t screen_video_mode() { return screen.video_mode; }

void screen_install()
{
    screen = Screen{};
    set_vector(0x10, video_interrupt);
    set_vector(0x11, equipment_interrupt);
}
