// Conventional memory of the virtual PC: what resident drivers hand out as
// far pointers (segment:offset) lives here, so a 32-bit far pointer stored
// in a structure can be followed by the program.
#pragma once

#include <cstdint>

constexpr std::uint32_t real_memory_size = 0x110000; // 1 MiB and the high area

// The byte at segment:offset (linear address segment * 16 + offset).
std::uint8_t* real_memory(std::uint16_t segment, std::uint16_t offset);

// A far pointer as it is stored in memory: offset in the low word, segment
// in the high word.
inline std::uint8_t* real_memory(std::uint32_t far_pointer)
{
    return real_memory(static_cast<std::uint16_t>(far_pointer >> 16), static_cast<std::uint16_t>(far_pointer & 0xFFFF));
}
