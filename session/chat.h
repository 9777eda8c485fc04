// The sysop chat in rows 19 to 24 of the text window: a heading band, then
// two halves (rows 19..21 and 22..24) cleared in turn so that nothing scrolls.
#pragma once

#include <cstdint>

// F2: chats until either side presses ESC.
void sysop_chat();
// Moves the chat to its next line, clearing the half it enters.
void chat_new_line(bool with_line_end);
// Clears rows first..last from the column on; nothing when first > last.
void clear_rows(std::uint16_t column, std::uint16_t first, std::uint16_t last);
