#include "platform/dos/interrupts.h"

#include <array>

#include "platform/host/host_wait.h"
#include "platform/host/program_end.h"

namespace {

std::array<InterruptVector, 256> vectors;
// What a hardware interrupt's handler finds in the registers means
// nothing: one record serves every delivery.
Registers interrupted_regs;
void no_hardware_interrupts() {}
void (*hardware_delivery)() = no_hardware_interrupts;

void deliver_due_interrupts()
{
    if (cpu_interrupt_flag)
        hardware_delivery();
}

} // namespace

bool cpu_interrupt_flag = true;
std::array<PlainHandler, 256> plain_vectors {};

void intr_function(std::uint8_t number, Registers& regs)
{
    // Copy: a handler may replace its own slot while it runs.
    InterruptVector handler = vectors[number];
    if (handler)
        handler(regs);
}

InterruptVector get_vector(std::uint8_t number) { return vectors[number]; }

void set_vector(std::uint8_t number, InterruptVector handler)
{
    auto* plain = handler.target<PlainHandler>();
    plain_vectors[number] = plain ? *plain : nullptr;
    vectors[number] = std::move(handler);
}

void disable_interrupts() { cpu_interrupt_flag = false; }

void enable_interrupts()
{
    cpu_interrupt_flag = true;
    deliver_due_interrupts();
}

volatile std::sig_atomic_t platform_attention = 1;

void platform_attend()
{
    // Inside an interrupt handler or a driver's critical section there is
    // nothing to deliver, and a signal must not end the program there: the
    // exit handlers would wait for interrupts that can no longer come.  The
    // look stays due until interrupts are enabled again.
    if (!cpu_interrupt_flag)
        return;
    // Cleared first: whatever becomes due while this look runs marks it again.
    platform_attention = 0;
    program_check_signals();
    deliver_due_interrupts();
}

void connect_interrupt_delivery(void (*deliver)()) { hardware_delivery = deliver; }

void take_hardware_interrupt(std::uint8_t vector)
{
    // The processor clears IF on entry and IRET restores it.
    cpu_interrupt_flag = false;
    if (PlainHandler plain = plain_vectors[vector])
        plain(interrupted_regs);
    else if (vectors[vector])
        vectors[vector](interrupted_regs);
    cpu_interrupt_flag = true;
}

void interrupts_reset()
{
    hardware_delivery = no_hardware_interrupts;
    cpu_interrupt_flag = true;
    platform_look_again();
    host_on_return([](bool looked) {
        if (looked)
            platform_look_again();
        platform_enter();
    });
}
