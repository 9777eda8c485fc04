// Line input: echo to both sides, backspace editing, and ";" stacking, by
// which the answers for the next prompts can be typed on one line.
#include "session/line_input.h"

#include <string>

#include "platform/host/cp437.h"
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

bool passes(std::uint8_t k, InputRule rule)
{
    return passes_input_filter(k) || (rule == InputRule::free_text && cp437_is_high_letter(k));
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

// The line being typed and the cursor in it, echoed on both sides as it
// changes: typing inserts at the cursor, BS takes the character before it,
// Delete the one under it, Left, Right, Home and End move it.  At the end
// of the line this is plain typing: a key is echoed as it is and BS writes
// back, blank, back.
class LineEditor {
public:
    // Keys past max_length are ignored, or, with echo_past_full, still
    // echoed at the end of the line without being kept.
    LineEditor(std::size_t max_length, bool echo_past_full) : max_(max_length), echo_past_full_(echo_past_full) {}

    // Reads keys by the rule until CR.
    void read(InputRule rule)
    {
        for (InputKey k = read_key_or_edit(); k.key != key_cr; k = read_key_or_edit()) {
            if (k.key == 0) {
                edit(k.edit);
                continue;
            }
            std::uint8_t c = del_as_backspace(k.key);
            if (c == key_bs)
                back_space();
            else
                insert(passes(c, rule) ? c : '.');
        }
    }

    const std::string& line() const { return line_; }

private:
    void insert(std::uint8_t c)
    {
        if (line_.size() >= max_) {
            if (echo_past_full_ && at_end())
                write_char(c);
            return;
        }
        line_.insert(cursor_++, 1, static_cast<char>(c));
        write_char(c);
        redraw_tail(0);
    }

    void back_space()
    {
        if (cursor_ == 0)
            return;
        line_.erase(--cursor_, 1);
        write_text("\b");
        redraw_tail(1);
    }

    void edit(EditKey key)
    {
        switch (key) {
        case EditKey::left:
            if (cursor_ > 0) {
                --cursor_;
                write_text("\b");
            }
            break;
        case EditKey::right:
            if (!at_end())
                write_char(static_cast<std::uint8_t>(line_[cursor_++]));
            break;
        case EditKey::home:
            write_text(std::string(cursor_, '\b'));
            cursor_ = 0;
            break;
        case EditKey::end:
            write_text(std::string_view(line_).substr(cursor_));
            cursor_ = line_.size();
            break;
        case EditKey::del:
            if (!at_end()) {
                line_.erase(cursor_, 1);
                redraw_tail(1);
            }
            break;
        case EditKey::none:
            break;
        }
    }

    bool at_end() const { return cursor_ == line_.size(); }

    // The line from the cursor on written again, with blanks over the
    // cells it no longer covers, and the cursor brought back.
    void redraw_tail(std::size_t blanks)
    {
        std::string tail = line_.substr(cursor_) + std::string(blanks, ' ');
        if (tail.empty())
            return;
        write_text(tail);
        write_text(std::string(tail.size(), '\b'));
    }

    std::string line_;
    std::size_t cursor_ = 0;
    std::size_t max_;
    bool echo_past_full_;
};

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

Text read_line(InputRule rule)
{
    Text s = pop_stacked_command();
    if (!s.empty()) {
        write_text(s);
    } else {
        LineEditor editor(Text::max_length, true);
        editor.read(rule);
        s = editor.line();
        stack_typed_line(s);
    }
    write_line("");
    return s;
}

std::int16_t read_number()
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(parse_number(read_line())));
}

Text read_field(std::uint16_t max_length, bool framed, InputRule rule)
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
    LineEditor editor(max_length, false);
    editor.read(rule);
    s = editor.line();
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
