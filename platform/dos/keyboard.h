// The BIOS keyboard of the virtual PC, fed by the host terminal in raw mode.
//
// Ordinary keys arrive as their character code; function and cursor keys
// as 0 followed by the BIOS scan code (F1..F10 = 59..68, Home 71, Up 72,
// PgUp 73, Left 75, Right 77, End 79, Down 80, PgDn 81, Ins 82, Del 83),
// decoded from the sequences that xterm, VT220 and the Linux console send.
// A lone ESC is the ESC key.  Without a terminal no key ever arrives.
#pragma once

#include <cstdint>
#include <string_view>

// True when a key code can be read without waiting.
bool crt_key_pressed();
// Waits for the next key code (0 then the scan code for an extended key).
std::uint8_t crt_read_key();
// Takes the first waiting extended key whose scan code lies from
// first_scan to last_scan out of the buffer, leaving every other key where
// it is (the sysop's function keys act at once, keys typed ahead wait for
// their read); its scan code, or 0 when none is waiting.  Does not look at
// the host: what the last look brought is searched.
std::uint8_t crt_take_extended_key(std::uint8_t first_scan, std::uint8_t last_scan);

// Feeds bytes as if the host terminal had sent them (tests, and the console).
void keyboard_feed(std::string_view host_bytes);

// Reads the host terminal on fd (in raw mode) from now on; -1 stops.
void keyboard_attach(int fd);

// Power-on state: no key waiting; installs INT 16h.
void keyboard_install();
