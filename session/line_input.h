// Line input with echo, backspace and ";" stacking, and the file display.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text.h"

std::uint8_t read_input_key();
Text pop_stacked_command();
Text read_line();
std::int16_t read_number();
Text read_field(std::uint16_t max_length, bool framed);
void show_file(std::string_view name);
