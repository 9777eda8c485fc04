// Code page 437 and Unicode: the glyph of every CP437 byte (control bytes
// 1..31 and 127 as the pictures the PC shows for them) and the way back,
// also for whole UTF-8 texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character a CP437 byte shows as on the PC screen (0 is a blank).
char32_t cp437_to_unicode(std::uint8_t c);

// CP437 byte as a UTF-8 character.
std::string cp437_to_utf8(std::uint8_t c);

// The CP437 byte 80h..FFh that shows as the Unicode character, or -1 when
// there is none.  ASCII is itself and is not looked up here.
int cp437_high_from_unicode(char32_t u);

// A letter of the bytes 80h..FFh: the accented Latin letters (80h..9Ah,
// A0h..A5h), ƒ, ª and º, and the Greek letters (E0h..EBh, EDh, EEh).
bool cp437_is_high_letter(std::uint8_t c);

// One character of UTF-8 text at text[at], with at moved past it; false
// when the bytes there are not well-formed UTF-8 (a stray continuation
// byte, a cut or overlong sequence, a surrogate, a value past U+10FFFF).
bool utf8_next_char(std::string_view text, std::size_t& at, char32_t& u);

// The CP437 text of a UTF-8 text (ASCII as itself, every other character by
// the byte that shows it); false when the text is not well-formed UTF-8 or
// holds a character that CP437 lacks.
bool cp437_from_utf8(std::string_view utf8, std::string& cp437);
