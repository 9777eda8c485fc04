// Cursor and function keys as terminals send them after an ESC: CSI
// ("ESC [" parameters final, as xterm, VT220 and ANSI-BBS terminals send),
// SS3 ("ESC O" letter) and the Linux console's "ESC [ [" letter, read byte
// by byte into BIOS scan codes (F1..F10 = 59..68, Home 71, Up 72, PgUp 73,
// Left 75, Right 77, End 79, Down 80, PgDn 81, Ins 82, Del 83).  The host
// keyboard and the door's reading of the caller's keys share it.
#pragma once

#include <array>
#include <cstdint>

constexpr std::uint8_t scan_f1 = 59;
constexpr std::uint8_t scan_f6 = 64;
constexpr std::uint8_t scan_home = 71;
constexpr std::uint8_t scan_up = 72;
constexpr std::uint8_t scan_page_up = 73;
constexpr std::uint8_t scan_left = 75;
constexpr std::uint8_t scan_right = 77;
constexpr std::uint8_t scan_end = 79;
constexpr std::uint8_t scan_down = 80;
constexpr std::uint8_t scan_page_down = 81;
constexpr std::uint8_t scan_insert = 82;
constexpr std::uint8_t scan_delete = 83;

// An ESC not followed by the rest of a sequence within this time is the ESC key.
constexpr long long lone_escape_ms = 50;

// A sequence being read; begun with key_sequence_begin right after its ESC.
struct KeySequence {
    enum class State { escape, csi, ss3, linux_function } state = State::escape;
    std::array<char, 16> parameters {};
    std::size_t length = 0;
    bool unknown = false; // intermediate bytes, private markers or too long: names no key
};

enum class SequenceStep {
    more,          // the sequence goes on
    done,          // the sequence ended; scan is its key, 0 when it names none
    escape_key,    // no sequence: the ESC was the ESC key, and the byte is a key of its own
    dropped,       // the sequence broke off: it is dropped, and the byte is a key of its own
};

void key_sequence_begin(KeySequence& sequence);
SequenceStep key_sequence_step(KeySequence& sequence, std::uint8_t byte, std::uint8_t& scan);
