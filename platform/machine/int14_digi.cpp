// A resident DigiBoard driver behind INT 14h: an intelligent multiport
// board with its own buffering, working directly on the COM ports' wires.
// DX = port (0 = COM1 .. 3 = COM4).  Functions outside its table leave the
// registers as they are.
#include <cstring>

#include "platform/host/com_wires.h"
#include "platform/machine/int14.h"
#include "platform/dos/interrupts.h"
#include "platform/machine/memory.h"

namespace {

constexpr std::uint8_t not_available = 0xFF;
constexpr const char* driver_name = "VDIGI";
constexpr std::uint16_t driver_version = 1;
constexpr std::uint16_t driver_release = 0;
constexpr std::uint8_t board_type = 3; // PC/Xe

// Modem status (AL)
constexpr std::uint8_t status_cts = 0x10;
constexpr std::uint8_t status_dsr = 0x20;
constexpr std::uint8_t status_carrier = 0x80;

constexpr auto status_by_state = wire_status_table([](WireState now) {
    std::uint8_t modem = 0;
    if (now & wire_clear_to_send)
        modem |= status_cts;
    if (now & wire_carrier)
        modem |= status_carrier | status_dsr;
    return modem;
});

std::uint16_t status_of(Wire& wire) { return status_by_state[wire.known_state()]; }

// AH = 0Ch: open the port.  Returns AH = FFh when there is no port or
// nothing behind it, else 0; DTR and RTS are raised.
void open_port(Registers& regs, Wire* wire)
{
    if (!wire || !wire->available()) {
        regs.set_ah(not_available);
        return;
    }
    wire->set_dtr_rts(true, true);
    regs.set_ah(0);
}

// AH = 06h: driver information, by AL.
//   FFh: ES:BX = far pointer to the zero-terminated driver name.
//   01h: BX = version, AX = release.
//   02h: AL = board type (1 COM/Xi, 2 MC/Xi, 3 PC/Xe, 4 PC/Xi, 5 PC/Xm), AH = 0.
//   other: AH = FFh.
void driver_info(Registers& regs)
{
    switch (regs.al()) {
    case 0xFF:
        regs.es = int14_text_segment;
        regs.bx = digi_name_offset;
        regs.set_ah(0);
        break;
    case 0x01:
        regs.bx = driver_version;
        regs.ax = driver_release;
        break;
    case 0x02:
        regs.ax = board_type;
        break;
    default:
        regs.set_ah(not_available);
        break;
    }
}

// Every function but the two of each byte shown.
[[gnu::noinline]] void other_function(Registers& regs)
{
    if (regs.ah() == 0x06) {
        driver_info(regs);
        return;
    }
    Wire* wire = com_wire_at(regs.dx);
    if (regs.ah() == 0x0C) {
        open_port(regs, wire);
        return;
    }
    if (!wire)
        return;
    switch (regs.ah()) {
    case 0x02: wire_receive_with_wait(regs, *wire); break;       // receive with wait
    case 0x05: regs.set_ah(0); break;             // extended port control: the board's defaults stand
    case 0x09: regs.set_ah(0); break;             // line setup: the board keeps the wire's rate
    case 0x11: wire->flush(); regs.set_ah(0); break; // drain: waits until the output is sent
    case 0xF4: regs.set_ah(0); break;             // flow control: none on these wires
    }
}

// Transmit answers AH bit 5: room for more.
void digi_interrupt(Registers& regs)
{
    if (!wire_status_or_transmit<status_of>(regs))
        other_function(regs);
}

} // namespace

void int14_digi_install()
{
    std::uint8_t* text = real_memory(int14_text_segment, digi_name_offset);
    std::memcpy(text, driver_name, std::strlen(driver_name) + 1);
    set_vector(0x14, digi_interrupt);
}
