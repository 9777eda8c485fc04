// The port bus of the virtual PC: port I/O, and the port ranges the devices
// (the UART chips, the interrupt controllers) answer on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dos/interrupts.h"

// The cards of a PC decode ten address bits, so port 13F8h is 3F8h: the
// bus keeps the handlers of each of the 1024 decoded ports, and an access
// is one table look and a call.
using PortReader = std::uint8_t (*)(std::uint16_t port);
using PortWriter = void (*)(std::uint16_t port, std::uint8_t value);
constexpr std::size_t port_decode_count = 0x400;
extern std::array<PortReader, port_decode_count> port_reader_of;
extern std::array<PortWriter, port_decode_count> port_writer_of;

// A port nobody answers reads FFh; a write to it is lost.  Inlined at
// every access, also in the profile-guided build's training build, so that
// each access has a profile of its own of the handler it reaches.
[[gnu::always_inline]] inline std::uint8_t port_in(std::uint16_t port)
{
    platform_enter();
    return port_reader_of[port % port_decode_count](port);
}

[[gnu::always_inline]] inline void port_out(std::uint16_t port, std::uint8_t value)
{
    platform_enter();
    port_writer_of[port % port_decode_count](port, value);
}

// Tests: every port access appended to *trace as a line, "out 3FB 80" or
// "in 3FD -> 60"; nullptr stops the trace.
void port_trace(std::string* trace);

// A device's ports: the range first .. first + count - 1 answers through
// read and write (given the port number) while the handle lives.  A range
// registered later covers an earlier one where they overlap.  tell_alone,
// if given, hears after every change of the bus whether the range answers
// every one of its ports and no trace runs: a driver that holds the device
// may then reach it without the bus and be answered as the bus would.
using PortRead = std::function<std::uint8_t(std::uint16_t port)>;
using PortWrite = std::function<void(std::uint16_t port, std::uint8_t value)>;
class PortHandle {
public:
    PortHandle(std::uint16_t first, std::uint16_t count, PortRead read, PortWrite write,
               std::function<void(bool alone)> tell_alone = nullptr);
    ~PortHandle();
    PortHandle(const PortHandle&) = delete;
    PortHandle& operator=(const PortHandle&) = delete;

    // The range answers through other handlers from now on, keeping its
    // place among the ranges.
    void set_handlers(PortRead read, PortWrite write);

private:
    int id;
};
