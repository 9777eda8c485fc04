#include "platform/dos/terminal.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/host_wait.h"
#include "platform/dos/screen.h"

namespace {

constexpr long long busy_draw_interval_ms = 30;
constexpr std::uint16_t cursor_hidden_bit = 0x2000;

struct Terminal {
    int fd = -1;
    // What the terminal shows, as far as we know.
    ScreenCells shown {};
    bool shown_valid = false;
    int attr = -1;           // SGR state; -1 unknown
    int cursor_visible = -1; // -1 unknown
    int column = 0, row = 0; // where the next glyph lands; 0 unknown
    bool beep = false;
    long long last_draw_ms = 0;
    std::string out;
};

Terminal term;

// PC colour bits (blue 1, green 2, red 4) as an ANSI colour number.
int ansi_colour(int pc)
{
    return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}

void append_number(int n)
{
    char digits[12];
    term.out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// A CP437 glyph as UTF-8 (at most three bytes: every glyph is in the
// basic plane).
struct Glyph {
    char bytes[3];
    std::uint8_t size;
};

// Every glyph found once, so that a draw appends each cell's bytes.
const std::array<Glyph, 256>& glyphs()
{
    static const std::array<Glyph, 256> table = [] {
        std::array<Glyph, 256> all {};
        for (std::size_t c = 0; c < all.size(); ++c) {
            std::string utf8 = cp437_to_utf8(static_cast<std::uint8_t>(c));
            all[c].size = static_cast<std::uint8_t>(std::min(utf8.size(), sizeof all[c].bytes));
            std::memcpy(all[c].bytes, utf8.data(), all[c].size);
        }
        return all;
    }();
    return table;
}

void set_attr(std::uint8_t attr)
{
    if (term.attr == attr)
        return;
    int fore = attr & 0x0F;
    term.out += "\x1b[0;";
    append_number((fore >= 8 ? 90 : 30) + ansi_colour(fore & 7));
    term.out += ';';
    append_number(40 + ansi_colour((attr >> 4) & 7));
    if (attr & 0x80)
        term.out += ";5";
    term.out += 'm';
    term.attr = attr;
}

void move_to(int column, int row)
{
    if (term.column == column && term.row == row)
        return;
    term.out += "\x1b[";
    append_number(row);
    term.out += ';';
    append_number(column);
    term.out += 'H';
    term.column = column;
    term.row = row;
}

void draw_cell(int column, int row, ScreenCell cell)
{
    move_to(column, row);
    set_attr(cell.attr);
    const Glyph& glyph = glyphs()[cell.ch];
    term.out.append(glyph.bytes, glyph.size);
    // After the last column the terminal's cursor position is its own
    // business (pending wrap): place it explicitly next time.
    term.column = column < screen_width ? column + 1 : 0;
}

void draw_cursor()
{
    bool visible = (screen_cursor_shape() & cursor_hidden_bit) == 0;
    if (visible)
        move_to(screen_cursor_column(), screen_cursor_row());
    if (term.cursor_visible != static_cast<int>(visible)) {
        term.out += visible ? "\x1b[?25h" : "\x1b[?25l";
        term.cursor_visible = visible;
    }
}

// Writes everything or gives up on a dead descriptor.
void flush()
{
    std::size_t done = 0;
    while (done < term.out.size()) {
        ssize_t n = ::write(term.fd, term.out.data() + done, term.out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            term.fd = -1;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    term.out.clear();
}

// The cells that differ from what the terminal shows.
void draw_changed_cells()
{
    const ScreenCells& cells = screen_cells();
    for (int row = 1; row <= screen_height; ++row) {
        for (int column = 1; column <= screen_width; ++column) {
            auto at = static_cast<std::size_t>((row - 1) * screen_width + column - 1);
            ScreenCell cell = cells[at];
            ScreenCell& shown = term.shown[at];
            if (term.shown_valid && shown.ch == cell.ch && shown.attr == cell.attr)
                continue;
            draw_cell(column, row, cell);
            shown = cell;
        }
    }
    term.shown_valid = true;
}

// A wait that blocks draws at once, so that the sysop sees the finished
// screen while the door waits for a key.  Busy output, and waits for room on
// a line (a caller that reads slower than the door writes wakes it at every
// few bytes taken), draw at most every busy_draw_interval_ms.
void before_wait(int timeout_ms, bool for_room)
{
    if (term.fd < 0)
        return;
    bool at_once = timeout_ms > 0 && !for_room;
    if (at_once || host_now_ms() - term.last_draw_ms >= busy_draw_interval_ms)
        terminal_draw();
}

} // namespace

void terminal_attach(int fd)
{
    term = Terminal{};
    term.fd = fd;
    if (fd >= 0)
        host_before_wait(before_wait);
}

bool terminal_attached() { return term.fd >= 0; }

void terminal_invalidate()
{
    term.shown_valid = false;
    term.attr = -1;
    term.cursor_visible = -1;
    term.column = 0;
}

void terminal_beep() { term.beep = term.fd >= 0; }

void terminal_draw()
{
    if (term.fd < 0)
        return;
    term.last_draw_ms = host_now_ms();
    if (term.beep) {
        term.out += '\a';
        term.beep = false;
    }
    // An idle door draws before every short wait: an unchanged screen is
    // found with one comparison of the whole video memory.
    if (!term.shown_valid || std::memcmp(term.shown.data(), screen_cells().data(), sizeof term.shown) != 0)
        draw_changed_cells();
    draw_cursor();
    if (!term.out.empty())
        flush();
}
