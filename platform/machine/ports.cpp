// The port bus of the virtual PC: which device answers each port, and the
// port trace of the tests.
#include "platform/machine/ports.h"

#include <cstdio>
#include <map>

namespace {

struct PortRange {
    std::uint16_t first;
    std::uint16_t count;
    PortRead read;
    PortWrite write;
    std::function<void(bool alone)> tell_alone;
};

// Never destroyed: handles in static storage unregister at program exit.
std::map<int, PortRange>& port_ranges()
{
    static auto* ranges = new std::map<int, PortRange>;
    return *ranges;
}
int next_range_id = 1;

std::uint8_t nobody_reads(std::uint16_t) { return 0xFF; }
void nobody_writes(std::uint16_t, std::uint8_t) {}

struct PortHandlers {
    PortReader read;
    PortWriter write;
};
constexpr PortHandlers nobody {nobody_reads, nobody_writes};

template <class Handler>
constexpr std::array<Handler, port_decode_count> every_port(Handler handler)
{
    std::array<Handler, port_decode_count> table {};
    table.fill(handler);
    return table;
}

std::size_t decoded(unsigned port) { return port % port_decode_count; }

bool covers(const PortRange& range, std::size_t slot)
{
    return decoded(static_cast<unsigned>(slot - range.first)) < range.count;
}

// Each decoded port's owner: the newest range that covers it (null:
// nobody), and its handlers, which the bus calls except while a trace runs.
std::array<const PortRange*, port_decode_count> range_at {};
std::array<PortHandlers, port_decode_count> owner_handlers = every_port(nobody);

std::uint8_t range_reads(std::uint16_t port) { return range_at[decoded(port)]->read(port); }
void range_writes(std::uint16_t port, std::uint8_t value) { range_at[decoded(port)]->write(port, value); }

// A range whose handlers are plain functions is called directly, any other
// through its std::function.
PortHandlers handlers_of(const PortRange& range)
{
    const PortReader* plain_read = range.read.target<PortReader>();
    const PortWriter* plain_write = range.write.target<PortWriter>();
    return PortHandlers {plain_read ? *plain_read : range_reads, plain_write ? *plain_write : range_writes};
}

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
    std::uint8_t value = owner_handlers[decoded(port)].read(port);
    *port_trace_text += "in " + hex(port, 1) + " -> " + hex(value, 2) + "\n";
    return value;
}

void traced_write(std::uint16_t port, std::uint8_t value)
{
    *port_trace_text += "out " + hex(port, 1) + " " + hex(value, 2) + "\n";
    owner_handlers[decoded(port)].write(port, value);
}

// What an access to the decoded port calls: its owner, or the tracing pair.
void lead_to_owner(std::size_t slot)
{
    port_reader_of[slot] = port_trace_text ? traced_read : owner_handlers[slot].read;
    port_writer_of[slot] = port_trace_text ? traced_write : owner_handlers[slot].write;
}

// The ports a range covers anew, after it came, went or changed its
// handlers: each goes to the newest range left that covers it.
void refresh_ports(const PortRange& changed)
{
    for (std::size_t slot = 0; slot < port_decode_count; ++slot) {
        if (!covers(changed, slot))
            continue;
        const PortRange* newest = nullptr;
        for (const auto& [id, range] : port_ranges())
            if (covers(range, slot))
                newest = &range;
        range_at[slot] = newest;
        owner_handlers[slot] = newest ? handlers_of(*newest) : nobody;
        lead_to_owner(slot);
    }
}

// Each range that asks hears whether it is alone: no trace runs and it
// owns every port it covers.
void tell_ranges_alone()
{
    for (const auto& [id, range] : port_ranges()) {
        if (!range.tell_alone)
            continue;
        bool alone = !port_trace_text;
        for (unsigned n = 0; alone && n < range.count; ++n)
            alone = range_at[decoded(range.first + n)] == &range;
        range.tell_alone(alone);
    }
}

} // namespace

// Every port answers nobody at first, so that an access needs no test.
constinit std::array<PortReader, port_decode_count> port_reader_of = every_port<PortReader>(nobody_reads);
constinit std::array<PortWriter, port_decode_count> port_writer_of = every_port<PortWriter>(nobody_writes);

PortHandle::PortHandle(std::uint16_t first, std::uint16_t count, PortRead read, PortWrite write,
                       std::function<void(bool alone)> tell_alone)
    : id(next_range_id++)
{
    refresh_ports(port_ranges()[id] = PortRange {first, count, std::move(read), std::move(write), std::move(tell_alone)});
    tell_ranges_alone();
}

void PortHandle::set_handlers(PortRead read, PortWrite write)
{
    PortRange& range = port_ranges()[id];
    range.read = std::move(read);
    range.write = std::move(write);
    refresh_ports(range);
}

PortHandle::~PortHandle()
{
    // The range is destroyed after the bus no longer leads to it.
    auto it = port_ranges().find(id);
    PortRange gone = std::move(it->second);
    port_ranges().erase(it);
    refresh_ports(gone);
    tell_ranges_alone();
}

void port_trace(std::string* trace)
{
    port_trace_text = trace;
    for (std::size_t slot = 0; slot < port_decode_count; ++slot)
        lead_to_owner(slot);
    tell_ranges_alone();
}
