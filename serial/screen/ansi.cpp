// The local ANSI interpreter: cursor, erase and colour sequences become
// operations on the local text screen; everything else is written as text.
//
// The dialect is the kit's own and deliberately small: numbers have at most
// two digits (except the count of a cursor move), "J" is read like "m", a
// position outside the window is ignored, and a cursor move stops at the
// window's edge, as on every ANSI terminal: BBS art writes ESC[255D for
// "to column 1".
#include "serial/screen/ansi.h"

#include <algorithm>
#include <array>

#include "platform/screen.h"

namespace {

constexpr std::uint8_t esc = 0x1B;
// A move count is read with all its digits; counts beyond the screen are alike.
constexpr int move_count_max = 999;

// PC colours by ANSI colour number (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<std::uint8_t, 8> normal_colour = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<std::uint8_t, 8> bright_colour = {8, 12, 10, 14, 9, 13, 11, 15};
// Added to a colour to ask for it blinking.
constexpr std::uint8_t blinking = 32;
constexpr std::uint8_t blink_bit = 0x80;

// A foreground above 15 is its low four bits with the blink bit.
void set_fore(int value)
{
    std::uint8_t attr = crt_text_attr() & 0x70;
    if (value > 15)
        attr = static_cast<std::uint8_t>(attr | blink_bit | (value & 0x0F));
    else
        attr = static_cast<std::uint8_t>(attr | value);
    crt_set_text_attr(attr);
}

// The foreground and the blink bit stay.
void set_back(int value)
{
    crt_set_text_attr(static_cast<std::uint8_t>((crt_text_attr() & 0x8F) | ((value & 7) << 4)));
}

int bright_fore() { return bright_colour[ansi_state.colour_index]; }
int normal_fore() { return normal_colour[ansi_state.colour_index]; }

// Character p of the collected text, counting from 1 ("[" is character 1); 0 past the end.
std::uint8_t at(std::size_t p)
{
    return p >= 1 && p <= ansi_state.collected_length ? ansi_state.collected[p - 1] : 0;
}

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The number at p: one digit, or two when the next is a digit too; -1 for
// none.  digits tells how many characters it took.
int number_at(std::size_t p, std::size_t& digits)
{
    digits = 0;
    if (!is_digit(at(p)))
        return -1;
    if (is_digit(at(p + 1))) {
        digits = 2;
        return (at(p) - '0') * 10 + (at(p + 1) - '0');
    }
    digits = 1;
    return at(p) - '0';
}

// The count of a cursor move: every digit of it, or 1 when there is none.
int move_count()
{
    if (!is_digit(at(2)))
        return 1;
    int n = 0;
    for (std::size_t p = 2; is_digit(at(p)); ++p)
        n = std::min(n * 10 + (at(p) - '0'), move_count_max);
    return n;
}

int window_columns() { return crt_window_right() - crt_window_left() + 1; }
int window_rows() { return crt_window_bottom() - crt_window_top() + 1; }

void move_to(int column, int row) { crt_goto_xy(column, row); }

void set_position() // "H" and "f"
{
    std::size_t digits = 0;
    int row = number_at(2, digits);
    if (row < 0)
        row = 1;
    std::size_t p = digits == 2 ? 5 : digits == 1 ? 4 : 3;
    int column = 1;
    if (ansi_state.collected_length > p) {
        std::size_t column_digits = 0;
        int n = number_at(p, column_digits);
        if (n >= 0)
            column = n;
    }
    move_to(column, row);
}

void apply_code(int code)
{
    if (code == 0) {
        ansi_state.reset_seen = true;
        ansi_state.attr_seen = true;
        ansi_state.bold = false;
        ansi_state.blink = false;
    } else if (code == 1) {
        ansi_state.bold = true;
    } else if (code == 2) {
        crt_clr_scr();
        ansi_state.attr_seen = true;
    } else if (code == 5) {
        ansi_state.blink = true;
        ansi_state.attr_seen = true;
    } else if (code >= 30 && code <= 37) {
        ansi_state.colour_index = static_cast<std::uint16_t>(code - 30);
        ansi_state.attr_seen = true;
        ansi_state.fore_set = true;
        int colour = ansi_state.bold ? bright_fore() : normal_fore();
        set_fore(ansi_state.blink ? colour + blinking : colour);
    } else if (code >= 40 && code <= 47) {
        set_back(normal_colour[static_cast<std::size_t>(code - 40)]);
        ansi_state.attr_seen = true;
        ansi_state.back_set = true;
    }
}

void finish_attributes()
{
    if (ansi_state.reset_seen) {
        if (!ansi_state.fore_set && !ansi_state.back_set) {
            set_fore(7);
            set_back(0);
            ansi_state.colour_index = 7;
        }
        if (ansi_state.back_set && !ansi_state.fore_set) {
            set_fore(7);
            ansi_state.colour_index = 7;
        }
        if (ansi_state.bold && !ansi_state.fore_set)
            set_fore(bright_fore());
        if (ansi_state.blink && !ansi_state.fore_set)
            set_fore(normal_fore() + blinking);
        if (ansi_state.blink && ansi_state.bold && !ansi_state.fore_set)
            set_fore(bright_fore() + blinking);
        if (ansi_state.fore_set && !ansi_state.back_set)
            set_back(0);
    }
    if (!ansi_state.attr_seen)
        set_fore(bright_fore());
    if (!ansi_state.fore_set) {
        if (ansi_state.bold)
            set_fore(ansi_state.blink ? bright_fore() + blinking : bright_fore());
        else if (ansi_state.blink)
            set_fore(normal_fore() + blinking);
    }
    ansi_state.reset_seen = false;
    ansi_state.attr_seen = false;
    ansi_state.fore_set = false;
    ansi_state.back_set = false;
}

void set_attributes() // "m" and "J"
{
    std::size_t p = 2;
    do {
        std::size_t digits = 0;
        int code = number_at(p, digits);
        if (code >= 0) {
            apply_code(code);
            p += digits - 1;
        }
        ++p;
    } while (p < ansi_state.collected_length);
    finish_attributes();
}

// Out of line: the characters of a sequence before its final one take a
// short path through collect.
[[gnu::noinline]] void interpret()
{
    int column = crt_where_x();
    int row = crt_where_y();
    switch (ansi_state.collected[ansi_state.collected_length - 1]) {
    case 'K': // EL
    case 'k':
        crt_clr_eol();
        break;
    case 's': // SCP
        ansi_state.saved_column = static_cast<std::uint16_t>(column);
        ansi_state.saved_row = static_cast<std::uint16_t>(row);
        break;
    case 'u': // RCP
        move_to(ansi_state.saved_column, ansi_state.saved_row);
        break;
    case 'C': // CUF
        move_to(std::min(column + move_count(), window_columns()), row);
        break;
    case 'D': // CUB
        move_to(std::max(column - move_count(), 1), row);
        break;
    case 'A': // CUU
        move_to(column, std::max(row - move_count(), 1));
        break;
    case 'B': // CUD
        move_to(column, std::min(row + move_count(), window_rows()));
        break;
    case 'H': // CUP
    case 'f': // HVP
        set_position();
        break;
    case 'J': // read as SGR
    case 'm': // SGR
        set_attributes();
        break;
    case 0x0E: // not a sequence after all: shown as text
        for (std::size_t i = 0; i < ansi_state.collected_length; ++i)
            crt_write_char(ansi_state.collected[i]);
        crt_write("\r\n");
        break;
    default:
        break;
    }
}

bool is_final(std::uint8_t c)
{
    switch (c) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'J': case 'K':
    case 'f': case 'k': case 'm': case 's': case 'u': case 0x0E:
        return true;
    default:
        return false;
    }
}

// A window narrower than 8 columns never reaches such a column: there the
// tab ends where the blanks wrapped to the next line.
// Out of line, as everything but the plain character (write_special).
[[gnu::noinline]] void write_tab()
{
    const bool narrow = crt_window_right() - crt_window_left() + 1 < 8;
    crt_write_char(' ');
    while (crt_where_x() % 8 != 0 && !(narrow && crt_where_x() == 1))
        crt_write_char(' ');
}

void collect(std::uint8_t c)
{
    if (ansi_state.just_escaped && c != '[') {
        // Not a sequence: the ESC shows, the character after it is lost.
        ansi_state.bold = false;
        ansi_state.blink = false;
        ansi_state.collecting = false;
        ansi_state.collected_length = 0;
        crt_write_char(esc);
        return;
    }
    ansi_state.just_escaped = false;
    if (ansi_state.collected_length < ansi_state.collected.size())
        ansi_state.collected[ansi_state.collected_length++] = c;
    if (c == '\r') {
        ansi_state.collecting = false;
        ansi_state.collected_length = 0;
    } else if (is_final(c)) {
        ansi_state.collecting = false;
        interpret();
        ansi_state.collected_length = 0;
    }
}

// A control character, or any character of a sequence.
[[gnu::noinline]] void write_special(std::uint8_t c)
{
    // The characters of a sequence first: none of them is a control.
    if (c >= ' ') {
        collect(c);
        return;
    }
    if (c == 0x0C) {
        crt_clr_scr();
    } else if (c == '\t') {
        write_tab();
    } else if (c == esc) {
        ansi_state.collecting = true;
        ansi_state.just_escaped = true;
    } else if (ansi_state.collecting) {
        collect(c);
    } else {
        crt_write_char(c);
    }
}

} // namespace

AnsiState ansi_state;

void ansi_write_char(std::uint8_t c)
{
    // The plain character, most of any file, takes one test to the screen.
    if (c >= ' ' && !ansi_state.collecting)
        crt_write_char(c);
    else
        write_special(c);
}

void ansi_write_text(std::string_view text)
{
    for (char c : text)
        ansi_write_char(static_cast<std::uint8_t>(c));
}

void ansi_reset()
{
    ansi_state.collecting = false;
    ansi_state.bold = false;
    ansi_state.blink = false;
    ansi_state.collected_length = 0;
}
