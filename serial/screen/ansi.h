// The local ANSI interpreter: what the caller receives as ANSI sequences is
// drawn the same way on the local text screen.
#pragma once

#include <cstdint>
#include <string_view>

void ansi_write_char(std::uint8_t c);
void ansi_write_text(std::string_view text);
void ansi_reset();
