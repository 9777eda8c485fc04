#include "serial/fossil.h"

#include <array>

#include "platform/dos/interrupts.h"
#include "platform/machine/memory.h"

std::uint16_t fossil_port = 0;

namespace {

constexpr std::uint8_t fossil_interrupt = 0x14;
constexpr std::uint8_t line_8n1 = 0x03;
constexpr std::uint16_t info_block_size = 19;
constexpr std::size_t info_ident_offset = 4;

Registers fossil_call(std::uint8_t function, std::uint16_t port = fossil_port)
{
    Registers regs;
    regs.set_ah(function);
    regs.dx = port;
    intr(fossil_interrupt, regs);
    return regs;
}

// The calls of every byte shown (status, transmit) set only AX and DX; the
// other registers keep what the last of them left, as on a real machine,
// and are not cleared for each byte.
const Registers& byte_call(std::uint8_t function, std::uint8_t al = 0)
{
    static Registers regs;
    intr_ax_dx(fossil_interrupt, regs, static_cast<std::uint16_t>(function << 8 | al), fossil_port);
    return regs;
}

std::uint16_t word_at(const std::array<std::uint8_t, info_block_size>& block, std::size_t offset)
{
    return static_cast<std::uint16_t>(block[offset] | (block[offset + 1] << 8));
}

} // namespace

FossilSpeed fossil_speed_code(std::int32_t rate, bool bnu_table)
{
    // The code fills bits 7..5; above 38400 the standard table wraps round
    // to the codes of 300, 600 and 1200, the BNU table uses 600 and 1200
    // and marks the call.
    std::uint8_t code = 0x00;
    bool mark = false;
    switch (rate) {
    case 300: code = 0x40; break;
    case 600: code = 0x60; break;
    case 1200: code = 0x80; break;
    case 2400: code = 0xA0; break;
    case 4800: code = 0xC0; break;
    case 9600: code = 0xE0; break;
    default:
        if (rate > 9600 && rate <= 19200)
            code = 0x00;
        else if (rate > 19200 && rate <= 38400)
            code = 0x20;
        else if (rate > 38400) {
            mark = bnu_table;
            if (rate <= 57600)
                code = bnu_table ? 0x60 : 0x40;
            else if (rate <= 76800)
                code = bnu_table ? 0x80 : 0x60;
            else
                code = 0x80;
        }
        break;
    }
    return FossilSpeed{static_cast<std::uint8_t>(code + line_8n1), mark};
}

// Function 00h: set speed.  AL = speed code + 03h; BX = CX = 69DCh marks a
// BNU rate above 38400.  Nothing returned is used.
void fossil_set_speed(std::int32_t rate, bool bnu_table)
{
    FossilSpeed speed = fossil_speed_code(rate, bnu_table);
    Registers regs;
    regs.set_ah(0x00);
    regs.set_al(speed.al);
    regs.dx = fossil_port;
    if (speed.bnu_mark) {
        regs.bx = fossil_bnu_mark;
        regs.cx = fossil_bnu_mark;
    }
    intr(fossil_interrupt, regs);
}

// Function 01h: transmit with wait.  AL = byte.
void fossil_transmit(std::uint8_t byte) { byte_call(0x01, byte); }

// Function 03h: status.  Returns AH bit 0 = received data ready, AL bit 7 =
// carrier detect.
bool fossil_data_ready() { return (byte_call(0x03).ah() & 0x01) != 0; }

bool fossil_carrier() { return (byte_call(0x03).al() & 0x80) != 0; }

// Function 02h: receive with wait, only after the status showed data.
// Returns AL = the byte.
std::uint8_t fossil_receive()
{
    if (!fossil_data_ready())
        return 0;
    return fossil_call(0x02).al();
}

// Function 04h: initialise.  BX = 0.  Returns AX = 1954h on success.
bool fossil_initialise()
{
    Registers regs;
    regs.set_ah(0x04);
    regs.bx = 0;
    regs.dx = fossil_port;
    intr(fossil_interrupt, regs);
    return regs.ax == fossil_signature;
}

// Function 05h: deinitialise.
void fossil_deinitialise() { fossil_call(0x05); }

// Function 08h: returns when all pending output has been sent.
void fossil_drain() { fossil_call(0x08); }

// Function 09h: purge output buffer.
void fossil_purge_output() { fossil_call(0x09); }

// Function 0Ah: purge input buffer.
void fossil_purge_input() { fossil_call(0x0A); }

// Function 1Bh: driver information.  CX = 13h (block size), ES:DI = the
// block.  The kit takes the far pointer at offset 4 (offset word, then
// segment word) to the zero-terminated identification text.
Text fossil_identification()
{
    std::array<std::uint8_t, info_block_size> block {};
    Registers regs;
    regs.set_ah(0x1B);
    regs.cx = info_block_size;
    regs.dx = 0;
    regs.far_pointer = block.data();
    intr(fossil_interrupt, regs);

    std::uint16_t offset = word_at(block, info_ident_offset);
    std::uint16_t segment = word_at(block, info_ident_offset + 2);
    Text ident;
    for (std::size_t i = 0; i < fossil_ident_max; ++i) {
        // Real-mode addressing: the offset wraps within the segment.
        std::uint8_t c = *real_memory(segment, static_cast<std::uint16_t>(offset + i));
        if (c == 0)
            break;
        ident += static_cast<char>(c);
    }
    return ident;
}
