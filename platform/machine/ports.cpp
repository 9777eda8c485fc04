// The port bus of the virtual PC: which device answers each port, and the
// port trace of the tests.
#include "platform/machine/ports.h"

#include <array>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace {

struct PortRange {
    std::uint16_t first;
    std::uint16_t count;
    PortRead read;
    PortWrite write;
    std::size_t slot = 0; // its entry in slot_owners
};

// Never destroyed: handles in static storage unregister at program exit.
std::map<int, PortRange>& port_ranges()
{
    static auto* ranges = new std::map<int, PortRange>;
    return *ranges;
}
int next_range_id = 1;

using PlainRead = std::uint8_t (*)(std::uint16_t);
using PlainWrite = void (*)(std::uint16_t, std::uint8_t);
struct PortOwner {
    PortReader read;
    PortWriter write;
};
std::uint8_t nobody_reads(std::uint16_t) { return 0xFF; }
void nobody_writes(std::uint16_t, std::uint8_t) {}

// Who answers each port: an index into the live port ranges (0: nobody),
// their handlers by that index, and the range behind each (null: a free
// slot).
constexpr std::size_t port_owner_count = 256;
std::array<std::uint8_t, port_count> port_owner_of {};
std::array<PortOwner, port_owner_count> slot_owners {{{nobody_reads, nobody_writes}}};
std::array<const PortRange*, port_owner_count> owner_ranges {};

const PortRange& range_of(std::uint16_t port) { return *owner_ranges[port_owner_of[port]]; }
std::uint8_t range_reads(std::uint16_t port) { return range_of(port).read(port); }
void range_writes(std::uint16_t port, std::uint8_t value) { range_of(port).write(port, value); }

bool covers(const PortRange& range, unsigned port) { return port >= range.first && port - range.first < range.count; }

// The port trace of the tests.  While it runs, every port leads to the
// tracing pair, which calls the port's owner: an access costs nothing
// extra while no trace runs.
std::string* port_trace_text = nullptr;

std::string hex(unsigned value, int digits)
{
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::uint8_t traced_read(std::uint16_t port)
{
    std::uint8_t value = slot_owners[port_owner_of[port]].read(port);
    *port_trace_text += "in " + hex(port, 1) + " -> " + hex(value, 2) + "\n";
    return value;
}

void traced_write(std::uint16_t port, std::uint8_t value)
{
    *port_trace_text += "out " + hex(port, 1) + " " + hex(value, 2) + "\n";
    slot_owners[port_owner_of[port]].write(port, value);
}

// The handlers a port's accesses call, after its owner or the owner's
// handlers changed.
void refresh_port(unsigned port)
{
    const PortOwner& owner = slot_owners[port_owner_of[port]];
    port_reader_of[port] = port_trace_text ? traced_read : owner.read;
    port_writer_of[port] = port_trace_text ? traced_write : owner.write;
}

// The range's slot answers through new handlers on the ports it owns.
void set_port_owner(const PortRange& range, PortOwner owner)
{
    slot_owners[range.slot] = owner;
    for (unsigned port = range.first; covers(range, port) && port < port_count; ++port)
        if (port_owner_of[port] == range.slot)
            refresh_port(port);
}

// The range's handlers, called directly when they are plain functions.
PortOwner owner_for(const PortRange& range)
{
    const PlainRead* plain_read = range.read.target<PlainRead>();
    const PlainWrite* plain_write = range.write.target<PlainWrite>();
    return PortOwner {plain_read ? *plain_read : range_reads, plain_write ? *plain_write : range_writes};
}

// A new range answers all its ports: a later range covers an earlier one.
void add_port_owner(PortRange& range)
{
    std::size_t slot = 1;
    while (slot < port_owner_count && owner_ranges[slot])
        ++slot;
    if (slot == port_owner_count)
        throw std::length_error("too many port ranges");
    slot_owners[slot] = owner_for(range);
    owner_ranges[slot] = &range;
    range.slot = slot;
    for (unsigned port = range.first; covers(range, port) && port < port_count; ++port) {
        port_owner_of[port] = static_cast<std::uint8_t>(slot);
        refresh_port(port);
    }
}

// The ports of a range that went go back to the newest range left that
// covers them, or to nobody.
void remove_port_owner(const PortRange& gone)
{
    slot_owners[gone.slot] = PortOwner {nobody_reads, nobody_writes};
    owner_ranges[gone.slot] = nullptr;
    for (unsigned port = gone.first; covers(gone, port) && port < port_count; ++port) {
        std::size_t owner = 0;
        for (auto it = port_ranges().rbegin(); it != port_ranges().rend() && owner == 0; ++it)
            if (covers(it->second, port))
                owner = it->second.slot;
        port_owner_of[port] = static_cast<std::uint8_t>(owner);
        refresh_port(port);
    }
}

} // namespace

PortHandle::PortHandle(std::uint16_t first, std::uint16_t count, PortRead read, PortWrite write) : id(next_range_id++)
{
    PortRange& range = port_ranges()[id] = PortRange {first, count, std::move(read), std::move(write)};
    add_port_owner(range);
}

void PortHandle::set_handlers(PortRead read, PortWrite write)
{
    PortRange& range = port_ranges()[id];
    range.read = std::move(read);
    range.write = std::move(write);
    set_port_owner(range, owner_for(range));
}

PortHandle::~PortHandle()
{
    auto it = port_ranges().find(id);
    PortRange gone = std::move(it->second);
    port_ranges().erase(it);
    remove_port_owner(gone);
}

// Every port answers nobody at first, so that an access needs no test.
// The tables (1 MB in all) start out zero and are filled before any other
// initialisation of the program runs: filled at compile time they would be
// 128 K relocations, 3 MB of the binary.
std::array<PortReader, port_count> port_reader_of;
std::array<PortWriter, port_count> port_writer_of;

namespace {

[[gnu::constructor(101)]] void every_port_answers_nobody()
{
    port_reader_of.fill(nobody_reads);
    port_writer_of.fill(nobody_writes);
}

} // namespace

void port_trace(std::string* trace)
{
    bool moved = (trace != nullptr) != (port_trace_text != nullptr);
    port_trace_text = trace;
    if (moved)
        for (unsigned port = 0; port < port_count; ++port)
            refresh_port(port);
}
