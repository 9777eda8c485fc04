// The resident INT 14h drivers of the virtual PC, on the COM ports' wires:
// a FOSSIL driver and a DigiBoard driver.  DOORPC_INT14 picks which one
// ports_install puts on vector 14h.
#pragma once

#include <cstdint>

#include "platform/dos/interrupts.h"
#include "platform/host/com_wires.h"
#include "platform/host/wire.h"

// Conventional memory where the drivers keep their texts (far pointers
// handed to the program point here).
constexpr std::uint16_t int14_text_segment = 0x9F80;
constexpr std::uint16_t fossil_ident_offset = 0x0000;
constexpr std::uint16_t digi_name_offset = 0x0100;

// Each puts its handler on vector 14h and its texts in memory.  The
// FOSSIL's identification text is DOORPC_FOSSIL_ID when it is set.
void int14_fossil_install();
void int14_digi_install();

// Receive with wait (AH = 02h) on the wire: AL = byte, AH = 0; AH = 80h
// when the carrier is lost while waiting.
inline void wire_receive_with_wait(Registers& regs, Wire& wire)
{
    std::uint8_t byte = 0;
    if (wire_wait_for_input(wire) && wire.receive(byte))
        regs.ax = byte;
    else
        regs.ax = static_cast<std::uint16_t>(wire_status_timeout << 8);
}

// Transmit with wait (AH = 01h) of a driver whose status word StatusOf
// gives, on the wire of the port in DX.
template <std::uint16_t (*StatusOf)(Wire&)>
void wire_transmit_with_wait(Registers& regs, Wire& wire)
{
    std::uint8_t byte = regs.al();
    bool sent = wire.send_if_room(byte) || wire_send_after_wait(wire, byte);
    regs.ax = StatusOf(wire);
    if (!sent)
        regs.set_ah(regs.ah() | wire_status_timeout);
}
// The two calls both drivers get for every byte shown: AH = 03h, status
// (AX = the driver's status), and AH = 01h, transmit with wait, on the port
// in DX (0 = COM1 .. 3 = COM4).  True when regs held one of them for a port
// that exists, now answered.  The drivers test these first, with plain
// branches (a switch's indirect jump, taken with a different function from
// call to call, would mostly be mispredicted), and every other function
// out of line.
template <std::uint16_t (*StatusOf)(Wire&)>
bool wire_status_or_transmit(Registers& regs)
{
    if (regs.ah() != 0x03 && regs.ah() != 0x01)
        return false;
    if (!com_wire_use(regs.dx))
        return false;
    Wire& wire = *com_wire_used.wire;
    if (regs.ah() == 0x03)
        regs.ax = StatusOf(wire);
    else
        wire_transmit_with_wait<StatusOf>(regs, wire);
    return true;
}
