// The port bus of the virtual PC and the assembly of its serial hardware:
// the interrupt controllers, the four UART chips, their wires (opened from
// DOORPC_COM1..DOORPC_COM4 at first use) and the resident INT 14h driver.
#include "platform/ports.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/int14.h"
#include "platform/interrupts.h"
#include "platform/pic8259.h"
#include "platform/program.h"
#include "platform/uart8250.h"
#include "platform/wire.h"
#include "platform/wire_filter.h"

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

struct ComWires {
    std::array<std::unique_ptr<Wire>, 4> wires;
    std::array<MemoryWire, 4> memory;
    std::array<bool, 4> utf8 {}; // the wire has the UTF-8 filter in front
    std::array<std::string, 4> handed; // "fd:N" of a descriptor handed over for the port
};
ComWires& com_wires()
{
    static auto* com = new ComWires;
    return *com;
}
Wire* lent_wire = nullptr;

bool valid_com(int com_number) { return com_number >= 1 && com_number <= 4; }

std::size_t com_index(int com_number) { return static_cast<std::size_t>(com_number - 1); }

// The wire of COM n from now on, for the resident drivers too.
void set_wire(std::size_t index, std::unique_ptr<Wire> wire)
{
    com_wires().wires[index] = std::move(wire);
    com_wires_open[index] = com_wires().wires[index].get();
}

// COM n gets a new wire (without the UTF-8 filter); its chip connects to it
// at its next access.
void replace_wire(int com_number, std::unique_ptr<Wire> wire)
{
    std::size_t index = com_index(com_number);
    set_wire(index, std::move(wire));
    com_wires().utf8[index] = false;
    uart8250_forget_wire(uart_chips[index]);
}

// Every wire back as found when the program ends.
void restore_wires()
{
    for (auto& wire : com_wires().wires)
        if (wire)
            wire->restore_at_exit();
}

int irq_source()
{
    uart8250_sync_all();
    return pic_acknowledge();
}

// Whether irq_source may find a request: one is latched, or a chip may
// have news from its wire.
bool irq_requested() { return pic_requested() || uart8250_sync_due(); }

// What the BIOS puts on every hardware interrupt vector: acknowledge at the
// controller(s) and return.
void install_default_irq_handlers()
{
    for (int irq = 0; irq < 16; ++irq) {
        std::uint8_t vector = static_cast<std::uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8);
        if (vector == 0x08 + 2)
            continue; // IRQ 2 is the cascade: never delivered itself
        bool second = irq >= 8;
        set_vector(vector, [second](Registers&) {
            if (second)
                port_out(0xA0, 0x20);
            port_out(0x20, 0x20);
        });
    }
}

void install_int14_driver()
{
    const char* setting = std::getenv("DOORPC_INT14");
    std::string choice = setting ? setting : "fossil";
    if (choice == "digi")
        int14_digi_install();
    else if (choice == "none")
        set_vector(0x14, [](Registers& regs) { regs.set_ah(0xFF); }); // no resident driver: every call fails
    else
        int14_fossil_install();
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

std::array<Wire*, 4> com_wires_open {};
int com_wire_last_used = 0;

namespace {

const char* com_setting_given(int com_number)
{
    return std::getenv(("DOORPC_COM" + std::to_string(com_number)).c_str());
}

std::string com_setting(int com_number)
{
    const char* setting = com_setting_given(com_number);
    return setting ? setting : "/dev/ttyS" + std::to_string(com_number - 1);
}

} // namespace

// The first use of COM n opens its wire from the setting.
Wire& com_wire_first_use(int com_number)
{
    std::size_t index = com_index(com_number);
    set_wire(index, open_wire(com_setting(com_number)));
    return *com_wires_open[index];
}

Wire* com_wire_if_open(int com_number)
{
    return valid_com(com_number) ? com_wires().wires[static_cast<std::size_t>(com_number - 1)].get() : nullptr;
}

MemoryWire& attach_memory_wire(int com_number)
{
    MemoryWire& memory = com_wires().memory[com_index(com_number)];
    memory = MemoryWire{};
    replace_wire(com_number, make_memory_wire(memory));
    return memory;
}

bool serial_wire_use_descriptor(int com_number, int fd, bool telnet)
{
    if (!valid_com(com_number))
        return false;
    std::unique_ptr<Wire> wire = adopt_descriptor_wire(fd);
    if (!wire->available())
        return false;
    replace_wire(com_number, telnet ? make_telnet_wire(std::move(wire)) : std::move(wire));
    com_wires().handed[com_index(com_number)] = "fd:" + std::to_string(fd);
    return true;
}

bool serial_wire_named(int com_number)
{
    const char* setting = valid_com(com_number) ? com_setting_given(com_number) : nullptr;
    return setting && *setting && std::string_view(setting) != "none";
}

bool serial_line_is(int fd)
{
    struct stat file {};
    if (fstat(fd, &file) != 0)
        return false;
    for (int com = 1; com <= 4; ++com)
        if (wire_setting_names_file(com_setting(com), file) ||
            wire_setting_names_file(com_wires().handed[com_index(com)], file))
            return true;
    return false;
}

void serial_wire_set_utf8(int com_number, bool on)
{
    if (!valid_com(com_number))
        return;
    std::size_t index = com_index(com_number);
    ComWires& com = com_wires();
    if (com.utf8[index] == on)
        return;
    if (!com.wires[index])
        com_wire(com_number);
    std::unique_ptr<Wire> wire = std::move(com.wires[index]);
    set_wire(index, on ? make_utf8_wire(std::move(wire)) : static_cast<FilterWire&>(*wire).release_inner());
    com.utf8[index] = on;
    uart8250_forget_wire(uart_chips[index]);
}

LentLine serial_wire_for_child()
{
    Wire* wire = com_wire_if_open(com_wire_last_used);
    if (!wire)
        return {};
    LentLine line = wire->lend_to_child();
    lent_wire = line.in_fd >= 0 ? wire : nullptr;
    return line;
}

void serial_wire_after_child()
{
    if (lent_wire)
        lent_wire->take_back_from_child();
    lent_wire = nullptr;
}

void ports_install()
{
    // Wires of an earlier run (tests) go first: the chips forget them.
    for (std::size_t index = 0; index < 4; ++index)
        set_wire(index, nullptr);
    com_wires().utf8 = {};
    com_wires().handed = {};
    com_wire_last_used = 0;
    lent_wire = nullptr;
    pic_install();
    uart8250_install();
    set_irq_source(irq_source, irq_requested);
    install_default_irq_handlers();
    install_int14_driver();
    add_platform_restore(restore_wires);
}
