// Line input with echo, backspace and ";" stacking, and the file display.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/host/text.h"

// Most terminals send DEL (127) for their Backspace key, DOS-era ones BS
// (8): every line editor takes DEL as BS.
std::uint8_t del_as_backspace(std::uint8_t key);
// read_key, DEL taken as BS, then the input filter.
std::uint8_t read_input_key();
Text pop_stacked_command();
// What a line input keeps of the keys typed: the plain rule (BS, TAB and
// 32..126; anything else becomes ".") for names and addresses, and for free
// text (theme lines, the note) the letters of code page 437 besides.
enum class InputRule { plain, free_text };
// Both edit with BS and DEL, Left, Right, Home, End and Delete.
Text read_line(InputRule rule = InputRule::plain);
std::int16_t read_number();
Text read_field(std::uint16_t max_length, bool framed, InputRule rule = InputRule::plain);
void show_file(std::string_view name);
