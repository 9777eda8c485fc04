// The port bus of the virtual PC: port I/O, and the port ranges the devices
// (the UART chips, the interrupt controllers) answer on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/interrupts.h"

// Who answers each port: an index into the live port ranges (0: nobody),
// kept up to date as ranges come and go, so that a port access is two
// table looks and a call.  A range whose handlers are plain functions is
// called directly, any other through its std::function.
struct PortOwner {
    std::uint8_t (*read)(std::uint16_t port);
    void (*write)(std::uint16_t port, std::uint8_t value);
};
constexpr std::size_t port_owner_count = 256;
extern std::array<std::uint8_t, 0x10000> port_owner_of;
extern std::array<PortOwner, port_owner_count> port_owners;

// A port nobody answers reads FFh; a write to it is lost.
inline std::uint8_t port_in(std::uint16_t port)
{
    platform_enter();
    return port_owners[port_owner_of[port]].read(port);
}

inline void port_out(std::uint16_t port, std::uint8_t value)
{
    platform_enter();
    port_owners[port_owner_of[port]].write(port, value);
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
