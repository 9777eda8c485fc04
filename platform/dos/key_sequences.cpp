// Cursor and function key sequences read into BIOS scan codes.
#include "platform/dos/key_sequences.h"

namespace {

// Home, Ins, Del, End, PgUp, PgDn and F1..F10 as VT220 "ESC [ n ~".
std::uint8_t tilde_key(int n)
{
    switch (n) {
    case 1: case 7: return scan_home;
    case 2: return scan_insert;
    case 3: return scan_delete;
    case 4: case 8: return scan_end;
    case 5: return scan_page_up;
    case 6: return scan_page_down;
    case 11: case 12: case 13: case 14: case 15: return static_cast<std::uint8_t>(scan_f1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<std::uint8_t>(scan_f6 + n - 17);
    default: return 0;
    }
}

// Cursor keys, Home/End and F1..F4 by their final letter (after ESC [ or ESC O).
std::uint8_t letter_key(std::uint8_t final)
{
    switch (final) {
    case 'A': return scan_up;
    case 'B': return scan_down;
    case 'C': return scan_right;
    case 'D': return scan_left;
    case 'H': return scan_home;
    case 'F': return scan_end;
    case 'K': return scan_end; // as ANSI-BBS terminals (SyncTERM) send End
    case 'P': case 'Q': case 'R': case 'S': return static_cast<std::uint8_t>(scan_f1 + (final - 'P'));
    default: return 0;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole "ESC [ parameters final"; modifiers after ";" are ignored.
std::uint8_t csi_key(const KeySequence& sequence, std::uint8_t final)
{
    if (sequence.unknown)
        return 0;
    int first = 0;
    bool has_number = false;
    std::size_t i = 0;
    for (; i < sequence.length && is_digit(sequence.parameters[i]); ++i) {
        if (first < 1000) // larger numbers name no key anyway
            first = first * 10 + (sequence.parameters[i] - '0');
        has_number = true;
    }
    for (std::size_t j = i; j < sequence.length; ++j)
        if (sequence.parameters[j] != ';' && !is_digit(sequence.parameters[j]))
            return 0; // private parameters: not a key
    if (final == '~')
        return has_number ? tilde_key(first) : 0;
    return !has_number || first == 1 ? letter_key(final) : 0;
}

} // namespace

void key_sequence_begin(KeySequence& sequence) { sequence = KeySequence {}; }

SequenceStep key_sequence_step(KeySequence& sequence, std::uint8_t byte, std::uint8_t& scan)
{
    scan = 0;
    switch (sequence.state) {
    case KeySequence::State::escape:
        if (byte == '[') {
            sequence.state = KeySequence::State::csi;
            return SequenceStep::more;
        }
        if (byte == 'O') {
            sequence.state = KeySequence::State::ss3;
            return SequenceStep::more;
        }
        return SequenceStep::escape_key;
    case KeySequence::State::ss3:
        scan = letter_key(byte);
        return SequenceStep::done;
    case KeySequence::State::linux_function:
        if (byte >= 'A' && byte <= 'E')
            scan = static_cast<std::uint8_t>(scan_f1 + (byte - 'A'));
        return SequenceStep::done;
    case KeySequence::State::csi:
        break;
    }
    if (byte == '[' && sequence.length == 0 && !sequence.unknown) {
        sequence.state = KeySequence::State::linux_function; // Linux console F1..F5: ESC [ [ A..E
    } else if (byte >= 0x30 && byte <= 0x3F) {
        if (sequence.length < sequence.parameters.size())
            sequence.parameters[sequence.length++] = static_cast<char>(byte);
        else
            sequence.unknown = true;
    } else if (byte >= 0x20 && byte <= 0x2F) {
        sequence.unknown = true; // intermediate bytes: no key has them
    } else if (byte >= 0x40 && byte <= 0x7E) {
        scan = csi_key(sequence, byte);
        return SequenceStep::done;
    } else {
        return SequenceStep::dropped; // not part of a sequence
    }
    return SequenceStep::more;
}
