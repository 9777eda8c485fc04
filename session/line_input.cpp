// Line input: echo to both sides, backspace editing, and ";" stacking, by
// which the answers for the next prompts can be typed on one line.
#include "session/line_input.h"

#include <string>

#include "session/console.h"
#include "session/door_session.h"

namespace {

constexpr std::uint8_t key_bs = 8;
constexpr std::uint8_t key_tab = 9;
constexpr std::uint8_t key_cr = 13;
constexpr std::uint8_t key_del = 127;

bool passes_input_filter(std::uint8_t k)
{
    return k == key_bs || k == key_tab || k == key_cr || (k >= 32 && k <= 126) || k == 0;
}

void cut(Text& s, std::size_t max_length)
{
    if (s.size() > max_length)
        s.resize(max_length);
}

// A typed line holding ";" is stacked: its first answer is returned now and
// the rest waits for the next prompts.
void stack_typed_line(Text& s)
{
    if (s.view().find(';') == std::string_view::npos)
        return;
    door_session.input.command_stack = s;
    s = pop_stacked_command();
}

} // namespace

std::uint8_t del_as_backspace(std::uint8_t key) { return key == key_del ? key_bs : key; }

std::uint8_t read_input_key()
{
    std::uint8_t k = del_as_backspace(read_key());
    return passes_input_filter(k) ? k : '.';
}

Text pop_stacked_command()
{
    Text& stack = door_session.input.command_stack;
    std::string_view rest = stack.view();
    std::size_t separator = rest.find(';');
    Text answer = rest.substr(0, separator);
    stack = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    return answer;
}

Text read_line()
{
    Text s = pop_stacked_command();
    if (!s.empty()) {
        write_text(s);
    } else {
        for (std::uint8_t k = read_input_key(); k != key_cr; k = read_input_key()) {
            if (k != key_bs) {
                s += static_cast<char>(k);
                write_char(k);
            } else if (!s.empty()) {
                s.pop_back();
                write_text("\b \b");
            }
        }
        stack_typed_line(s);
    }
    write_line("");
    return s;
}

std::int16_t read_number()
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(parse_number(read_line())));
}

Text read_field(std::uint16_t max_length, bool framed)
{
    DoorSession& session = door_session;
    std::uint8_t old_fore = session.screen.current_fore;
    std::uint8_t old_back = session.screen.current_back;

    Text s = pop_stacked_command();
    if (!s.empty()) {
        set_foreground(15);
        cut(s, max_length);
        write_text(s);
        set_foreground(old_fore);
        return s;
    }

    framed = framed && session.caller.ansi_capable;
    if (framed) {
        set_foreground(7);
        set_background(1);
        write_text(std::string(max_length, ' '));
        write_text(std::string(max_length, '\b'));
    }
    for (std::uint8_t k = read_input_key(); k != key_cr; k = read_input_key()) {
        if (k != key_bs) {
            if (s.size() < max_length) {
                s += static_cast<char>(k);
                write_char(k);
            }
        } else if (!s.empty()) {
            s.pop_back();
            write_text("\b");
            write_text(" ");
            write_text("\b");
        }
    }
    if (framed) {
        set_foreground(15);
        set_background(old_back);
        write_text(std::string(s.size(), '\b'));
        write_text(s);
        write_text(std::string(max_length - s.size(), ' '));
        set_foreground(old_fore);
    }
    write_line("");
    stack_typed_line(s);
    cut(s, max_length);
    return s;
}
