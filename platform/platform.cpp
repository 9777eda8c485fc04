// Assembly of the virtual PC: which devices and handlers it starts with.
#include "platform/platform.h"

#include <cstdlib>
#include <string>

#include "platform/host/com_wires.h"
#include "platform/machine/int14.h"
#include "platform/machine/irq_delivery.h"
#include "platform/dos/interrupts.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/ports.h"
#include "platform/machine/uart8250.h"

namespace {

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

// The chip on a COM port connects to the port's new wire at its next access.
void chip_forgets_wire(int com_number) { uart8250_forget_wire(uart_chips[static_cast<std::size_t>(com_number - 1)]); }

// The serial hardware at power-on: the interrupt controllers, the four
// UART chips on the COM ports' wires, the BIOS's handlers on the hardware
// interrupt vectors and the resident INT 14h driver.
void ports_install()
{
    com_wires_install(chip_forgets_wire);
    irq_delivery_install();
    pic_install();
    uart8250_install();
    install_default_irq_handlers();
    install_int14_driver();
}

} // namespace

void platform_install_devices()
{
    program_install_dos_devices();
    ports_install();
}

int run_program(int argc, char** argv, void (*main_procedure)())
{
    return program_run(argc, argv, main_procedure, {true, true, platform_install_devices});
}

void platform_reset() { program_reset(platform_install_devices); }
