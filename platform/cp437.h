// Code page 437 and Unicode: the glyph of every CP437 byte (control bytes
// 1..31 and 127 as the pictures the PC shows for them) and the way back.
#pragma once

#include <cstdint>

// The Unicode character a CP437 byte shows as on the PC screen (0 is a blank).
char32_t cp437_to_unicode(std::uint8_t c);

// The CP437 byte 80h..FFh that shows as the Unicode character, or -1 when
// there is none.  ASCII is itself and is not looked up here.
int cp437_high_from_unicode(char32_t u);
