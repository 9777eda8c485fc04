// The port bus of the virtual PC: port I/O, and the port ranges the devices
// (the UART chips, the interrupt controllers) answer on.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dos/interrupts.h"

// The handlers that answer each port, kept up to date as ranges come and
// go and change their handlers, so that a port access is one table look
// and a call.  A range whose handlers are plain functions is called
// directly, any other through its std::function.
using PortReader = std::uint8_t (*)(std::uint16_t port);
using PortWriter = void (*)(std::uint16_t port, std::uint8_t value);
constexpr std::size_t port_count = 0x10000;
extern std::array<PortReader, port_count> port_reader_of;
extern std::array<PortWriter, port_count> port_writer_of;

// A port nobody answers reads FFh; a write to it is lost.  Inlined at
// every access, also in the profile-guided build's training build, so
// that each access has a profile of its own of the handler it reaches.
[[gnu::always_inline]] inline std::uint8_t port_in(std::uint16_t port)
{
    platform_enter();
    return port_reader_of[port](port);
}

[[gnu::always_inline]] inline void port_out(std::uint16_t port, std::uint8_t value)
{
    platform_enter();
    port_writer_of[port](port, value);
}

// The same accesses from code that runs with interrupts disabled (an
// interrupt handler, a driver's critical section after CLI): the platform
// would deliver nothing there, so it is not entered.
[[gnu::always_inline]] inline std::uint8_t port_in_cli(std::uint16_t port)
{
    assert(!interrupts_enabled());
    return port_reader_of[port](port);
}

[[gnu::always_inline]] inline void port_out_cli(std::uint16_t port, std::uint8_t value)
{
    assert(!interrupts_enabled());
    port_writer_of[port](port, value);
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
