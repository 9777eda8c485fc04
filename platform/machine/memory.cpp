#include "platform/machine/memory.h"

#include <array>

namespace {

// In static storage: the host gives zeroed pages on first touch, so memory
// that nobody uses costs nothing at start-up.
std::array<std::uint8_t, real_memory_size> memory {};

} // namespace

std::uint8_t* real_memory(std::uint16_t segment, std::uint16_t offset)
{
    return &memory[static_cast<std::uint32_t>(segment) * 16 + offset];
}
