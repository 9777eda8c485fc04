#include "platform/machine/irq_delivery.h"

#include "platform/dos/interrupts.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/uart8250.h"

namespace {

// Which vector is due now (it is then in service), or -1 for none; the
// chips first take what their wires brought.
int irq_source()
{
    uart8250_sync_all();
    return pic_acknowledge();
}

// Whether irq_source may find a request: one is latched, or a chip may
// have news from its wire.  Asked after each handler (which mostly leaves
// none) before asking again.
bool irq_requested() { return pic_requested() || uart8250_sync_due(); }

void deliver_due_interrupts()
{
    for (int vector = irq_source(); vector >= 0; vector = irq_requested() ? irq_source() : -1)
        take_hardware_interrupt(static_cast<std::uint8_t>(vector));
}

} // namespace

void irq_delivery_install() { connect_interrupt_delivery(deliver_due_interrupts); }
