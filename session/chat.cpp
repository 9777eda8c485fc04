/*
 * Lets the sysop and the caller type to each other in rows 19 to 24, echoing each key through
 * write_char and changing colour when the other side starts typing. The loop in sysop_chat writes
 * a key first and then reads the cursor to see whether a word must move down. chat_return and
 * chat_wrap both step through chat_new_line, which goes from row 24 back to row 19. ChatLine
 * carries the unfinished word from key to key.
 */
#include "session/chat.h"

#include <string>

#include "platform/dos/screen.h"
#include "platform/host/text.h"
#include "session/console.h"
#include "session/door_session.h"
#include "session/line_input.h"

namespace {

constexpr std::uint8_t key_bs = 8;
constexpr std::uint8_t key_cr = 13;
constexpr std::uint8_t key_esc = 27;
constexpr std::uint8_t sysop_colour = 11;
constexpr std::uint8_t caller_colour = 14;
constexpr int wrap_column = 75;
constexpr std::string_view chat_line_start = "\xAF";

int cursor_row() { return crt_where_y(); }
int cursor_column() { return crt_where_x(); }

struct ChatLine {
    Text word;          // the unfinished word since the last space
    int word_start = 0; // column of the last space on this line, 0 = none
};

void chat_return(ChatLine& line)
{
    if (cursor_row() > 23) {
        chat_new_line(false);
    } else {
        // The key loop has already echoed the carriage return, so only the line feed is still
        // needed.
        write_char('\n');
        if (cursor_row() == 22)
            chat_new_line(false);
        write_text(chat_line_start);
    }
    line.word_start = 0;
    line.word.clear();
}

// Past the wrap column the unfinished word moves to the next line; a word
// with no space before it on the line is broken where it stands.
void chat_wrap(ChatLine& line)
{
    if (line.word_start == 0) {
        chat_new_line(true);
        return;
    }
    // A space in column 70 leaves the cursor at 71; "hello" then fills 71 to 75 and the cursor
    // stands at 76, past wrap_column. Five erasures bring it back to 71 before the word is written
    // on the next line.
    for (std::size_t i = 0; i < line.word.size(); ++i)
        write_text("\b \b");
    chat_new_line(true);
    write_text(line.word);
    // The moved word now begins its line: no space stands before it.
    line.word_start = 0;
}

} // namespace

void clear_rows(std::uint16_t column, std::uint16_t first, std::uint16_t last)
{
    for (int row = first; row <= last; ++row) {
        goto_xy(column, static_cast<std::uint16_t>(row));
        clear_to_eol();
    }
}

void chat_new_line(bool with_line_end)
{
    if (cursor_row() == 24) {
        clear_rows(1, 19, 21);
        goto_xy(1, 19);
        write_text(chat_line_start);
    } else if (with_line_end) {
        write_line("");
    }
    // Read the row again: the line end above may have moved from 21 to 22. With with_line_end
    // false the caller has already moved the cursor.
    if (cursor_row() == 22) {
        clear_rows(1, 22, 24);
        goto_xy(1, 22);
    }
}

void sysop_chat()
{
    DoorSession& s = door_session;
    goto_xy(1, 19);
    set_colors(0, 6);
    write_text(" The SYSOP wants to chat with you.       [ESC] to exit.");
    clear_to_eol();
    set_colors(7, 0);
    clear_rows(1, 20, 24);
    goto_xy(1, 20);
    write_text(chat_line_start);
    set_foreground(sysop_colour);

    ChatLine line;
    bool colour_is_remote = false;
    std::uint8_t k;
    do {
        k = del_as_backspace(read_key());
        if (s.input.last_key_remote != colour_is_remote) {
            set_foreground(s.input.last_key_remote ? caller_colour : sysop_colour);
            colour_is_remote = s.input.last_key_remote;
        }
        write_char(k);
        if (k == key_bs) {
            write_text(" \b");
            if (!line.word.empty())
                line.word.pop_back();
        }
        if (k == key_cr)
            chat_return(line);
        if (k != ' ' && k != key_bs && k != key_cr)
            line.word += static_cast<char>(k);
        if (k == ' ') {
            line.word_start = cursor_column();
            line.word.clear();
        }
        if (cursor_column() > wrap_column)
            chat_wrap(line);
    } while (k != key_esc);

    set_colors(7, 0);
    clear_rows(1, 19, 24);
}
