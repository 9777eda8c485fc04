/*
 * Maps segment:offset onto one zero-filled buffer: 1234h:0005h is index 12340h + 5 = 12345h.
 */
#include "platform/memory.h"

#include <vector>

std::uint8_t* real_memory(std::uint16_t segment, std::uint16_t offset)
{
    static std::vector<std::uint8_t> memory(real_memory_size);
    return &memory[static_cast<std::uint32_t>(segment) * 16 + offset];
}
