// A resident FOSSIL driver (FOSSIL revision 5 interface) behind INT 14h,
// working directly on the COM ports' wires: its receive and transmit
// buffers are the wires' host buffers.  DX = port (0 = COM1 .. 3 = COM4).
// Functions outside its table leave the registers as they are.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/com_wires.h"
#include "platform/machine/int14.h"
#include "platform/dos/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/host/text.h"
#include "platform/host/settings.h"

namespace {

constexpr std::uint16_t signature = 0x1954;
constexpr std::uint8_t max_function = 0x1B;
constexpr std::uint8_t revision = 5;
constexpr std::uint8_t driver_version = 1;
constexpr std::uint16_t bnu_mark = 0x69DC;
constexpr std::size_t info_block_size = 19;
constexpr std::size_t ident_max = 255;
constexpr const char* default_ident = "Vistrel virtual FOSSIL driver";

// Modem status (AL)
constexpr std::uint8_t status_always = 0x08;
constexpr std::uint8_t status_carrier = 0x80;

// Rates by the code in bits 7-5 of AL.  A BNU driver, called with the mark
// 69DCh in BX and CX, gives codes 3 and 4 its higher rates.
constexpr std::int32_t standard_rates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
constexpr std::int32_t bnu_rate_code3 = 57600;
constexpr std::int32_t bnu_rate_code4 = 115200;

struct FossilState {
    bool bnu = false;
    std::uint8_t line_code[4] = {0xE3, 0xE3, 0xE3, 0xE3}; // last function 00h value per port
};
FossilState fossil;

void put16(std::uint8_t* block, std::size_t offset, std::uint16_t value)
{
    block[offset] = static_cast<std::uint8_t>(value & 0xFF);
    block[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr auto status_by_state = wire_status_table([](WireState now) {
    return static_cast<std::uint8_t>(status_always | ((now & wire_carrier) ? status_carrier : 0));
});

std::uint16_t status_of(Wire& wire) { return status_by_state[wire.known_state()]; }

// AH = 00h: set rate and line.  AL bits 7-5 rate code, 4-3 parity, 2 stop
// bits, 1-0 word length (the UART's line control bits).  BNU: BX = CX =
// 69DCh selects the higher rates.  Returns AX = status.
void set_line(Registers& regs, Wire& wire)
{
    int code = regs.al() >> 5;
    std::int32_t rate = standard_rates[code];
    if (fossil.bnu && regs.bx == bnu_mark && regs.cx == bnu_mark) {
        if (code == 3)
            rate = bnu_rate_code3;
        else if (code == 4)
            rate = bnu_rate_code4;
    }
    fossil.line_code[regs.dx] = regs.al();
    wire.configure(static_cast<std::uint16_t>(115200 / rate), regs.al() & 0x1F);
    regs.ax = status_of(wire);
}

// AH = 04h: initialise.  Returns AX = 1954h, BL = highest function,
// BH = revision.  DTR and RTS are raised; nothing else changes.
void initialise(Registers& regs, Wire& wire)
{
    if (!wire.available())
        return;
    wire.set_dtr_rts(true, true);
    regs.ax = signature;
    regs.set_bl(max_function);
    regs.set_bh(revision);
}

// AH = 1Bh: driver information.  CX = size of the buffer at ES:DI.
// Returns AX = bytes transferred.  Block: size, standard revision, driver
// version, far pointer to the identification text, receive buffer size and
// free, transmit buffer size and free, screen width and height, line code.
void driver_info(Registers& regs)
{
    std::uint8_t block[info_block_size] {};
    int com = regs.dx < 4 ? regs.dx + 1 : 1;
    Wire* wire = com_wire_if_open(com);
    std::uint16_t in_held = wire ? wire->input_held() : 0;
    std::uint16_t out_held = wire ? wire->output_held() : 0;
    put16(block, 0, info_block_size);
    block[2] = revision;
    block[3] = driver_version;
    put16(block, 4, fossil_ident_offset);
    put16(block, 6, int14_text_segment);
    put16(block, 8, wire_input_capacity);
    put16(block, 10, static_cast<std::uint16_t>(in_held < wire_input_capacity ? wire_input_capacity - in_held : 0));
    put16(block, 12, wire_output_capacity);
    put16(block, 14, static_cast<std::uint16_t>(wire_output_capacity - out_held));
    block[16] = 80;
    block[17] = 25;
    block[18] = fossil.line_code[com - 1];
    std::size_t count = regs.far_pointer ? std::min<std::size_t>(regs.cx, info_block_size) : 0;
    if (count > 0)
        std::memcpy(regs.far_pointer, block, count);
    regs.ax = static_cast<std::uint16_t>(count);
}

// Every function but the two of each byte shown.
[[gnu::noinline]] void other_function(Registers& regs)
{
    if (regs.ah() == 0x1B) {
        driver_info(regs);
        return;
    }
    Wire* wire = com_wire_at(regs.dx);
    if (!wire)
        return;
    switch (regs.ah()) {
    case 0x00: set_line(regs, *wire); break;
    case 0x02: wire_receive_with_wait(regs, *wire); break;       // receive with wait
    case 0x04: initialise(regs, *wire); break;
    case 0x05: break;                                        // deinitialise: the lines stay as they are
    case 0x08: wire->flush(); break;                         // wait until output is sent
    case 0x09: wire->purge_output(); break;                  // purge output buffer
    case 0x0A: wire->purge_input(); break;                   // purge input buffer
    }
}

void fossil_interrupt(Registers& regs)
{
    if (!wire_status_or_transmit<status_of>(regs))
        other_function(regs);
}

} // namespace

void int14_fossil_install()
{
    std::string ident = platform_settings().fossil_id;
    if (ident.empty())
        ident = default_ident;
    if (ident.size() > ident_max)
        ident.resize(ident_max);
    std::uint8_t* text = real_memory(int14_text_segment, fossil_ident_offset);
    std::memcpy(text, ident.data(), ident.size());
    text[ident.size()] = 0;
    fossil = FossilState{};
    fossil.bnu = ascii_upper(ident).find("BNU") != std::string::npos;
    set_vector(0x14, fossil_interrupt);
}
