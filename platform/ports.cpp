// The port bus of the virtual PC and the assembly of its serial hardware:
// the interrupt controllers, the four UART chips, their wires (opened from
// DOORPC_COM1..DOORPC_COM4 at first use) and the resident INT 14h driver.
#include "platform/ports.h"

#include <array>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/int14.h"
#include "platform/interrupts.h"
#include "platform/pic8259.h"
#include "platform/program.h"
#include "platform/uart8250.h"
#include "platform/wire.h"

namespace {

struct PortRange {
    std::uint16_t first;
    std::uint16_t count;
    PortRead read;
    PortWrite write;
};

// Never destroyed: handles in static storage unregister at program exit.
std::map<int, PortRange>& port_ranges()
{
    static auto* ranges = new std::map<int, PortRange>;
    return *ranges;
}
int next_range_id = 1;

const PortRange* range_of(std::uint16_t port)
{
    auto& ranges = port_ranges();
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
        if (port >= it->second.first && port - it->second.first < it->second.count)
            return &it->second;
    return nullptr;
}

struct ComWires {
    std::array<std::unique_ptr<Wire>, 4> wires;
    std::array<MemoryWire, 4> memory;
};
ComWires& com_wires()
{
    static auto* com = new ComWires;
    return *com;
}
int last_used_com = 0;
Wire* lent_wire = nullptr;

bool valid_com(int com_number) { return com_number >= 1 && com_number <= 4; }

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
    port_ranges()[id] = PortRange{first, count, std::move(read), std::move(write)};
}

PortHandle::~PortHandle() { port_ranges().erase(id); }

std::uint8_t port_in(std::uint16_t port)
{
    platform_enter();
    const PortRange* range = range_of(port);
    return range ? range->read(port) : 0xFF;
}

void port_out(std::uint16_t port, std::uint8_t value)
{
    platform_enter();
    if (const PortRange* range = range_of(port))
        range->write(port, value);
}

Wire& com_wire(int com_number)
{
    auto& wire = com_wires().wires[static_cast<std::size_t>(com_number - 1)];
    if (!wire) {
        std::string name = "DOORPC_COM" + std::to_string(com_number);
        const char* setting = std::getenv(name.c_str());
        wire = open_wire(setting ? setting : "/dev/ttyS" + std::to_string(com_number - 1));
    }
    last_used_com = com_number;
    return *wire;
}

Wire* com_wire_if_open(int com_number)
{
    return valid_com(com_number) ? com_wires().wires[static_cast<std::size_t>(com_number - 1)].get() : nullptr;
}

MemoryWire& attach_memory_wire(int com_number)
{
    std::size_t index = static_cast<std::size_t>(com_number - 1);
    ComWires& com = com_wires();
    com.memory[index] = MemoryWire{};
    com.wires[index] = make_memory_wire(com.memory[index]);
    uart_chips[index].wire = nullptr; // the chip connects again at its next access
    return com.memory[index];
}

int serial_wire_for_child()
{
    Wire* wire = com_wire_if_open(last_used_com);
    if (!wire)
        return -1;
    int fd = wire->lend_to_child();
    lent_wire = fd >= 0 ? wire : nullptr;
    return fd;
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
    for (auto& wire : com_wires().wires)
        wire.reset();
    last_used_com = 0;
    lent_wire = nullptr;
    pic_install();
    uart8250_install();
    set_irq_source(irq_source);
    install_default_irq_handlers();
    install_int14_driver();
    add_platform_restore(restore_wires);
}
