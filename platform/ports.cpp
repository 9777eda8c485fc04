// The port bus of the virtual PC: which device answers each port, and the
// port trace of the tests.
#include "platform/ports.h"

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
    std::size_t slot = 0; // its entry in port_readers and port_writers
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

// The range behind each slot of the handler tables (null: a free slot).
std::array<const PortRange*, port_owner_count> owner_ranges {};

const PortRange& range_of(std::uint16_t port) { return *owner_ranges[port_owner_of[port]]; }
std::uint8_t range_reads(std::uint16_t port) { return range_of(port).read(port); }
void range_writes(std::uint16_t port, std::uint8_t value) { range_of(port).write(port, value); }

bool covers(const PortRange& range, unsigned port) { return port >= range.first && port - range.first < range.count; }

// The port trace of the tests.  While it runs, every slot of the handler
// tables leads to the tracing pair, which calls the owner kept in traced_owners:
// an access costs nothing extra while no trace runs.
std::string* port_trace_text = nullptr;
std::array<PortOwner, port_owner_count> traced_owners {};

std::string hex(unsigned value, int digits)
{
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::uint8_t traced_read(std::uint16_t port)
{
    std::uint8_t value = traced_owners[port_owner_of[port]].read(port);
    *port_trace_text += "in " + hex(port, 1) + " -> " + hex(value, 2) + "\n";
    return value;
}

void traced_write(std::uint16_t port, std::uint8_t value)
{
    *port_trace_text += "out " + hex(port, 1) + " " + hex(value, 2) + "\n";
    traced_owners[port_owner_of[port]].write(port, value);
}

void set_port_owner(std::size_t slot, PortOwner owner)
{
    if (port_trace_text) {
        traced_owners[slot] = owner;
    } else {
        port_readers[slot] = owner.read;
        port_writers[slot] = owner.write;
    }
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
    set_port_owner(slot, owner_for(range));
    owner_ranges[slot] = &range;
    range.slot = slot;
    for (unsigned port = range.first; covers(range, port) && port < 0x10000; ++port)
        port_owner_of[port] = static_cast<std::uint8_t>(slot);
}

// The ports of a range that went go back to the newest range left that
// covers them, or to nobody.
void remove_port_owner(const PortRange& gone)
{
    set_port_owner(gone.slot, PortOwner {nobody_reads, nobody_writes});
    owner_ranges[gone.slot] = nullptr;
    for (unsigned port = gone.first; covers(gone, port) && port < 0x10000; ++port) {
        std::size_t owner = 0;
        for (auto it = port_ranges().rbegin(); it != port_ranges().rend() && owner == 0; ++it)
            if (covers(it->second, port))
                owner = it->second.slot;
        port_owner_of[port] = static_cast<std::uint8_t>(owner);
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
    set_port_owner(range.slot, owner_for(range));
}

PortHandle::~PortHandle()
{
    auto it = port_ranges().find(id);
    PortRange gone = std::move(it->second);
    port_ranges().erase(it);
    remove_port_owner(gone);
}

std::array<std::uint8_t, 0x10000> port_owner_of {};
std::array<PortReader, port_owner_count> port_readers {nobody_reads};
std::array<PortWriter, port_owner_count> port_writers {nobody_writes};

void port_trace(std::string* trace)
{
    if (trace && !port_trace_text) {
        for (std::size_t slot = 0; slot < port_owner_count; ++slot)
            traced_owners[slot] = PortOwner {port_readers[slot], port_writers[slot]};
        port_readers.fill(traced_read);
        port_writers.fill(traced_write);
    } else if (!trace && port_trace_text) {
        for (std::size_t slot = 0; slot < port_owner_count; ++slot) {
            port_readers[slot] = traced_owners[slot].read;
            port_writers[slot] = traced_owners[slot].write;
        }
    }
    port_trace_text = trace;
}
