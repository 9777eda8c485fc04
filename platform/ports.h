// Port I/O of the virtual PC and the devices on it: four 8250/16450 UARTs
// (3F8h IRQ 4, 2F8h IRQ 3, 3E8h IRQ 4, 2E8h IRQ 3), the cascaded 8259
// interrupt controllers (20h/21h, A0h/A1h), each UART wired to a host byte
// stream chosen by DOORPC_COM1..DOORPC_COM4, and the resident INT 14h driver
// chosen by DOORPC_INT14 (FOSSIL, DigiBoard or none) on the same wires.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/interrupts.h"
#include "platform/wire.h"

// Who answers each port: an index into the live port ranges (0: nobody),
// kept up to date as ranges come and go, so that a port access is two
// table looks and a call.  A range whose handlers are plain functions is
// called directly, any other through its std::function.  The read and the
// write handlers of the ranges are two tables of their own, each entry
// one pointer.
using PortReader = std::uint8_t (*)(std::uint16_t port);
using PortWriter = void (*)(std::uint16_t port, std::uint8_t value);
constexpr std::size_t port_owner_count = 256;
extern std::array<std::uint8_t, 0x10000> port_owner_of;
extern std::array<PortReader, port_owner_count> port_readers;
extern std::array<PortWriter, port_owner_count> port_writers;

// A port nobody answers reads FFh; a write to it is lost.  Inlined at
// every access, also in the profile-guided build's training build, so
// that each access has a profile of its own of the handler it reaches.
[[gnu::always_inline]] inline std::uint8_t port_in(std::uint16_t port)
{
    platform_enter();
    return port_readers[port_owner_of[port]](port);
}

[[gnu::always_inline]] inline void port_out(std::uint16_t port, std::uint8_t value)
{
    platform_enter();
    port_writers[port_owner_of[port]](port, value);
}

// The same accesses from code that runs with interrupts disabled (an
// interrupt handler, a driver's critical section after CLI): the platform
// would deliver nothing there, so it is not entered.
[[gnu::always_inline]] inline std::uint8_t port_in_cli(std::uint16_t port)
{
    assert(!interrupts_enabled());
    return port_readers[port_owner_of[port]](port);
}

[[gnu::always_inline]] inline void port_out_cli(std::uint16_t port, std::uint8_t value)
{
    assert(!interrupts_enabled());
    port_writers[port_owner_of[port]](port, value);
}

// Tests: every port access appended to *trace as a line, "out 3FB 80" or
// "in 3FD -> 60"; nullptr stops the trace.
void port_trace(std::string* trace);

// A device's ports: the range first .. first + count - 1 answers through
// read and write (given the port number) while the handle lives.  A range
// registered later covers an earlier one where they overlap.
using PortRead = std::function<std::uint8_t(std::uint16_t port)>;
using PortWrite = std::function<void(std::uint16_t port, std::uint8_t value)>;
class PortHandle {
public:
    PortHandle(std::uint16_t first, std::uint16_t count, PortRead read, PortWrite write);
    ~PortHandle();
    PortHandle(const PortHandle&) = delete;
    PortHandle& operator=(const PortHandle&) = delete;

    // The range answers through other handlers from now on, keeping its
    // place among the ranges.
    void set_handlers(PortRead read, PortWrite write);

private:
    int id;
};

// Power-on state: chips reset, controllers masked, wires opened lazily from
// the settings, INT 14h driver installed.
void ports_install();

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

// True when descriptor fd is the host file of a COM port's line: the one a
// DOORPC_COMn setting names, or a descriptor handed over for a port.
bool serial_line_is(int fd);

// A caller whose terminal speaks UTF-8: while on, COM n's wire sends the
// door's CP437 as UTF-8 and hands the caller's UTF-8 to the door as CP437.
void serial_wire_set_utf8(int com_number, bool on);

// Tests: connects COM n (1..4) to an in-memory wire instead of the one its
// setting names, for the chip and for the INT 14h driver alike.  Bytes the
// door sends collect in `sent`; bytes in `to_door` arrive at the chip one by
// one as the receiver takes them; carrier and clear-to-send are the modem
// status lines the caller's side shows.
struct MemoryWire {
    std::string sent;
    std::string to_door;
    bool carrier = true;
    bool clear_to_send = true;
};
MemoryWire& attach_memory_wire(int com_number);
