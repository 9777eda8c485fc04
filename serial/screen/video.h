// Video functions of the kit (hardware cursor, adapter class) and three
// small text and file helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void cursor_off();
void cursor_on();
std::uint16_t character_height();
std::uint8_t video_adapter_class();
bool has_ega();
std::string upper_case_text(std::string_view text);
bool file_exists(std::string_view name);
std::string number_text(std::int16_t value);
