// The wires of the four COM ports, for the UART chips and the resident
// INT 14h drivers alike: each opened from DOORPC_COMn at its first use, or
// replaced by a descriptor the BBS hands over or by a wire of the
// program's own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/wire.h"

// The wire of COM n (1..4), opened from DOORPC_COMn at the first call.
// The port used last is noted for the child programs, with its wire: the
// resident drivers call for every byte, most often on that same port.
struct ComWireUsed {
    unsigned index = 4; // COM n - 1; 4 before any port is used
    Wire* wire = nullptr;
};
extern ComWireUsed com_wire_used;
Wire& com_wire_look_up(int com_number);
inline Wire& com_wire(int com_number)
{
    if (static_cast<unsigned>(com_number - 1) == com_wire_used.index)
        return *com_wire_used.wire;
    return com_wire_look_up(com_number);
}
// The port in DX of an INT 14h call (0 = COM1 .. 3 = COM4) used, as
// com_wire does: its wire is then com_wire_used.wire.  False for a port
// that does not exist.
inline bool com_wire_use(std::uint16_t port)
{
    if (port == com_wire_used.index)
        return true;
    if (port >= 4)
        return false;
    com_wire_look_up(port + 1);
    return true;
}
// The wire of the port in DX, as com_wire_use; nullptr for a port that
// does not exist.
inline Wire* com_wire_at(std::uint16_t port) { return com_wire_use(port) ? com_wire_used.wire : nullptr; }
// The wire of COM n when something has opened it already, else nullptr.
Wire* com_wire_if_open(int com_number);

// The line of the COM port's wire that a child program (a transfer
// program) gets as standard input and output, after the wire's pending
// output is written; no descriptor when no COM port is in use.  After the
// child ends, serial_wire_after_child takes the wire back.
LentLine serial_wire_for_child();
void serial_wire_after_child();

// The line the BBS hands over as an open descriptor (DOOR32.SYS): it becomes
// COM n's wire for this run, whatever DOORPC_COMn says, speaking telnet when
// asked.  False (and the port's wire unchanged) when fd is not an open
// descriptor.
bool serial_wire_use_descriptor(int com_number, int fd, bool telnet);

// True when DOORPC_COMn names a line for COM n (set, and not empty or
// `none`), so that a BBS that hands over no open descriptor can still name
// the line the door is to use.
bool serial_wire_named(int com_number);

// Why COM n's wire (opened now if it is not yet) cannot carry a caller, as
// "DOORPC_COMn=value: why" (a device that does not exist, a refused
// connection, a descriptor that is not open); empty when it can.
std::string com_wire_problem(int com_number);

// True when descriptor fd is the host file of a COM port's line: the one a
// DOORPC_COMn setting names, or a descriptor handed over for a port.
bool serial_line_is(int fd);

// A caller whose terminal speaks UTF-8: while on, COM n's wire sends the
// door's CP437 as UTF-8 and hands the caller's UTF-8 to the door as CP437.
void serial_wire_set_utf8(int com_number, bool on);

// True when some DOORPC_COMn setting makes standard input and output the
// caller's line.
bool com_setting_is_stdio();

// Connects COM n (1..4) to the wire instead of the one its setting names,
// for the chip and for the INT 14h driver alike (without the UTF-8 filter).
void com_wire_replace(int com_number, std::unique_ptr<Wire> wire);

// Power-on state: every port without a wire (each opened from its setting
// at first use), and the wires restored at program end.  `replaced` is told
// the COM number whenever a port's wire is replaced, so that the device on
// it connects to the new one.
void com_wires_install(void (*replaced)(int com_number));
