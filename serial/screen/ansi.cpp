// The local ANSI interpreter: cursor, erase and colour sequences become
// operations on the local text screen; everything else is written as text.
// The same interpreter draws on a canvas (ansi_draw) for programs that show
// a screen file elsewhere: it is written once, over the screen it draws on.
//
// The dialect is the kit's own and deliberately small: numbers have at most
// two digits (except the count of a cursor move), "J" is read like "m", a
// position outside the window is ignored, and a cursor move stops at the
// window's edge, as on every ANSI terminal: BBS art writes ESC[255D for
// "to column 1".
#include "serial/screen/ansi.h"

#include <algorithm>
#include <array>

#include "platform/dos/screen.h"
#include "serial/screen/ansi_canvas.h"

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

constexpr bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_private_marker(std::uint8_t c) { return c == '?' || c == '=' || c == '>'; }
// The bytes that end any control sequence.
constexpr bool is_final_byte(std::uint8_t c) { return c >= 0x40 && c <= 0x7E; }

// A character of a sequence kept; the rest of a longer one is dropped.
void store(AnsiState& state, std::uint8_t c)
{
    if (state.collected_length < state.collected.size())
        state.collected[state.collected_length++] = c;
}

// The local screen: the CRT unit's text window.
struct LocalScreen {
    static std::uint8_t text_attr() { return crt_text_attr(); }
    static void set_text_attr(std::uint8_t attr) { crt_set_text_attr(attr); }
    static void clear() { crt_clr_scr(); }
    static void clear_to_eol() { crt_clr_eol(); }
    static void go_to(int column, int row) { crt_goto_xy(column, row); }
    static int column() { return crt_where_x(); }
    static int row() { return crt_where_y(); }
    static int columns() { return crt_window_right() - crt_window_left() + 1; }
    static int rows() { return crt_window_bottom() - crt_window_top() + 1; }
    static void write_char(std::uint8_t c) { crt_write_char(c); }
    static bool full() { return false; } // the window scrolls
};

// A finished sequence, out of line: the characters of a sequence before its
// final one take a short path through collect.  The interpreter is made
// here, not on that path.
template <typename Screen>
[[gnu::noinline]] void interpret(AnsiState& state, Screen& screen);

template <typename Screen>
struct Interpreter;

// What a final character does to the screen.
template <typename Screen>
using FinalAction = void (Interpreter<Screen>::*)();

// What c does as the final character of a sequence; null when it is none.
template <typename Screen>
constexpr FinalAction<Screen> final_action(std::uint8_t c);

// The interpreter over the screen it draws on (LocalScreen or AnsiCanvas).
template <typename Screen>
struct Interpreter {
    AnsiState& state;
    Screen& screen;

    // A foreground above 15 is its low four bits with the blink bit.
    void set_fore(int value)
    {
        std::uint8_t attr = screen.text_attr() & 0x70;
        if (value > 15)
            attr = static_cast<std::uint8_t>(attr | blink_bit | (value & 0x0F));
        else
            attr = static_cast<std::uint8_t>(attr | value);
        screen.set_text_attr(attr);
    }

    // The foreground and the blink bit stay.
    void set_back(int value)
    {
        screen.set_text_attr(static_cast<std::uint8_t>((screen.text_attr() & 0x8F) | ((value & 7) << 4)));
    }

    int bright_fore() { return bright_colour[state.colour_index]; }
    int normal_fore() { return normal_colour[state.colour_index]; }

    // Character p of the collected text, counting from 1 ("[" is character 1); 0 past the end.
    std::uint8_t at(std::size_t p)
    {
        return p >= 1 && p <= state.collected_length ? state.collected[p - 1] : 0;
    }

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

    void set_position() // "H" and "f"
    {
        std::size_t digits = 0;
        int row = number_at(2, digits);
        if (row < 0)
            row = 1;
        std::size_t p = digits == 2 ? 5 : digits == 1 ? 4 : 3;
        int column = 1;
        if (state.collected_length > p) {
            std::size_t column_digits = 0;
            int n = number_at(p, column_digits);
            if (n >= 0)
                column = n;
        }
        screen.go_to(column, row);
    }

    void apply_code(int code)
    {
        if (code == 0) {
            state.reset_seen = true;
            state.attr_seen = true;
            state.bold = false;
            state.blink = false;
        } else if (code == 1) {
            state.bold = true;
        } else if (code == 2) {
            screen.clear();
            state.attr_seen = true;
        } else if (code == 5) {
            state.blink = true;
            state.attr_seen = true;
        } else if (code >= 30 && code <= 37) {
            state.colour_index = static_cast<std::uint16_t>(code - 30);
            state.attr_seen = true;
            state.fore_set = true;
            int colour = state.bold ? bright_fore() : normal_fore();
            set_fore(state.blink ? colour + blinking : colour);
        } else if (code >= 40 && code <= 47) {
            set_back(normal_colour[static_cast<std::size_t>(code - 40)]);
            state.attr_seen = true;
            state.back_set = true;
        }
    }

    void finish_attributes()
    {
        if (state.reset_seen) {
            if (!state.fore_set && !state.back_set) {
                set_fore(7);
                set_back(0);
                state.colour_index = 7;
            }
            if (state.back_set && !state.fore_set) {
                set_fore(7);
                state.colour_index = 7;
            }
            if (state.bold && !state.fore_set)
                set_fore(bright_fore());
            if (state.blink && !state.fore_set)
                set_fore(normal_fore() + blinking);
            if (state.blink && state.bold && !state.fore_set)
                set_fore(bright_fore() + blinking);
            if (state.fore_set && !state.back_set)
                set_back(0);
        }
        if (!state.attr_seen)
            set_fore(bright_fore());
        if (!state.fore_set) {
            if (state.bold)
                set_fore(state.blink ? bright_fore() + blinking : bright_fore());
            else if (state.blink)
                set_fore(normal_fore() + blinking);
        }
        state.reset_seen = false;
        state.attr_seen = false;
        state.fore_set = false;
        state.back_set = false;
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
        } while (p < state.collected_length);
        finish_attributes();
    }

    void erase_to_end_of_line() { screen.clear_to_eol(); }

    void save_position()
    {
        state.saved_column = static_cast<std::uint16_t>(screen.column());
        state.saved_row = static_cast<std::uint16_t>(screen.row());
    }

    void restore_position() { screen.go_to(state.saved_column, state.saved_row); }

    void cursor_forward() { screen.go_to(std::min(screen.column() + move_count(), screen.columns()), screen.row()); }
    void cursor_back() { screen.go_to(std::max(screen.column() - move_count(), 1), screen.row()); }
    void cursor_up() { screen.go_to(screen.column(), std::max(screen.row() - move_count(), 1)); }
    void cursor_down() { screen.go_to(screen.column(), std::min(screen.row() + move_count(), screen.rows())); }

    // Not a sequence after all: shown as text.
    void show_as_text()
    {
        for (std::size_t i = 0; i < state.collected_length; ++i)
            screen.write_char(state.collected[i]);
        screen.write_char('\r');
        screen.write_char('\n');
    }

    // A window narrower than 8 columns never reaches such a column: there the
    // tab ends where the blanks wrapped to the next line.  A canvas that
    // filled up ends it too: the cursor moves no more.
    [[gnu::noinline]] void write_tab()
    {
        const bool narrow = screen.columns() < 8;
        screen.write_char(' ');
        while (screen.column() % 8 != 0 && !(narrow && screen.column() == 1) && !screen.full())
            screen.write_char(' ');
    }

    void collect(std::uint8_t c)
    {
        if (state.just_escaped && c != '[') {
            // Not a sequence: the ESC shows, the character after it is lost.
            state.bold = false;
            state.blink = false;
            state.collecting = false;
            state.collected_length = 0;
            screen.write_char(esc);
            return;
        }
        state.just_escaped = false;
        store(state, c);
        if (c == '\r') {
            state.collecting = false;
            state.collected_length = 0;
            state.private_sequence = false;
        } else if (state.private_sequence) {
            if (is_final_byte(c)) {
                state.collecting = false;
                state.collected_length = 0;
                state.private_sequence = false;
            }
        } else if (state.collected_length == 2 && is_private_marker(c)) {
            state.private_sequence = true;
        } else if (final_action<Screen>(c)) {
            state.collecting = false;
            interpret(state, screen);
            state.collected_length = 0;
        }
    }

    // A control character, or any character of a sequence.
    void write_special(std::uint8_t c)
    {
        // The characters of a sequence first (write_char sends a plain
        // character here only while collecting): none of them is a control.
        if (c >= ' ') {
            collect(c);
            return;
        }
        if (c == 0x0C) {
            screen.clear();
        } else if (c == '\t') {
            write_tab();
        } else if (c == esc) {
            state.collecting = true;
            state.just_escaped = true;
        } else if (state.collecting) {
            collect(c);
        } else {
            screen.write_char(c);
        }
    }
};

template <typename Screen>
struct Final {
    std::uint8_t c;
    FinalAction<Screen> action;
};

// The characters that end a sequence and what each does.  The rest of a
// sequence runs on to one of these (or to a carriage return, which drops it).
template <typename Screen>
constexpr Final<Screen> finals[] = {
    {'A', &Interpreter<Screen>::cursor_up},            // CUU
    {'B', &Interpreter<Screen>::cursor_down},          // CUD
    {'C', &Interpreter<Screen>::cursor_forward},       // CUF
    {'D', &Interpreter<Screen>::cursor_back},          // CUB
    {'H', &Interpreter<Screen>::set_position},         // CUP
    {'f', &Interpreter<Screen>::set_position},         // HVP
    {'J', &Interpreter<Screen>::set_attributes},       // read as SGR
    {'m', &Interpreter<Screen>::set_attributes},       // SGR
    {'K', &Interpreter<Screen>::erase_to_end_of_line}, // EL
    {'k', &Interpreter<Screen>::erase_to_end_of_line},
    {'s', &Interpreter<Screen>::save_position},        // SCP
    {'u', &Interpreter<Screen>::restore_position},     // RCP
    {0x0E, &Interpreter<Screen>::show_as_text},
};

// The same by character, so that a character of a sequence is one look-up.
template <typename Screen>
constexpr std::array<FinalAction<Screen>, 128> final_actions = [] {
    std::array<FinalAction<Screen>, 128> actions {};
    for (const Final<Screen>& f : finals<Screen>)
        actions[f.c] = f.action;
    return actions;
}();

template <typename Screen>
constexpr FinalAction<Screen> final_action(std::uint8_t c)
{
    return c < final_actions<Screen>.size() ? final_actions<Screen>[c] : nullptr;
}

// The bytes that go on a sequence's parameters: no control, no final
// character, and no private marker (it matters only as the first, but it
// always takes the long way).
template <typename Screen>
constexpr std::array<bool, 256> parameter_bytes = [] {
    std::array<bool, 256> is_parameter {};
    for (std::size_t i = ' '; i < is_parameter.size(); ++i) {
        auto c = static_cast<std::uint8_t>(i);
        is_parameter[i] = !is_private_marker(c) && final_action<Screen>(c) == nullptr;
    }
    return is_parameter;
}();

// The last character collected is the final one, unless the sequence
// overran the collected text: then nothing happens.
template <typename Screen>
void interpret(AnsiState& state, Screen& screen)
{
    Interpreter<Screen> interpreter{state, screen};
    if (FinalAction<Screen> action = final_action<Screen>(state.collected[state.collected_length - 1]))
        (interpreter.*action)();
}

// Everything but a plain character and a parameter, out of line: the
// interpreter is made here, not on their short paths.
template <typename Screen>
[[gnu::noinline]] void write_special(AnsiState& state, Screen& screen, std::uint8_t c)
{
    Interpreter<Screen>{state, screen}.write_special(c);
    state.in_parameters = state.collecting && !state.just_escaped && !state.private_sequence;
}

// The bytes that make most of a screen file take a short path: a plain
// character goes to the screen, a sequence's ESC and "[" begin it, a
// parameter is stored.
template <typename Screen>
void write_char(AnsiState& state, Screen& screen, std::uint8_t c)
{
    if (!state.collecting) {
        if (c >= ' ') {
            screen.write_char(c);
            return;
        }
        if (c == esc) {
            state.collecting = true;
            state.just_escaped = true;
            return;
        }
    } else if (state.in_parameters && parameter_bytes<Screen>[c]) {
        store(state, c);
        return;
    } else if (c == '[' && state.just_escaped && !state.private_sequence) {
        state.just_escaped = false;
        store(state, c);
        state.in_parameters = true;
        return;
    }
    write_special(state, screen, c);
}

LocalScreen local_screen;

} // namespace

AnsiState ansi_state;

void ansi_write_char(std::uint8_t c) { write_char(ansi_state, local_screen, c); }

void ansi_write_text(std::string_view text)
{
    for (char c : text)
        ansi_write_char(static_cast<std::uint8_t>(c));
}

void ansi_reset()
{
    ansi_state.collecting = false;
    ansi_state.in_parameters = false;
    ansi_state.bold = false;
    ansi_state.blink = false;
    ansi_state.collected_length = 0;
    ansi_state.private_sequence = false;
}

void ansi_draw(AnsiState& state, AnsiCanvas& canvas, std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size() && !canvas.full(); ++i)
        write_char(state, canvas, static_cast<std::uint8_t>(bytes[i]));
}
