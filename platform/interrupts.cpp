#include "platform/interrupts.h"

#include <array>

#include "platform/program.h"

namespace {

std::array<InterruptVector, 256> vectors;
// The handlers that are plain functions, called without copying the
// std::function on every software interrupt; null for the others.
using PlainHandler = void (*)(Registers&);
std::array<PlainHandler, 256> plain_vectors {};
bool interrupt_flag = true;
IrqSource irq_source = nullptr;

void deliver_due_interrupts()
{
    while (interrupt_flag && irq_source) {
        int vector = irq_source();
        if (vector < 0)
            return;
        // The processor clears IF on entry and IRET restores it.
        interrupt_flag = false;
        Registers regs;
        if (vectors[static_cast<std::size_t>(vector)])
            vectors[static_cast<std::size_t>(vector)](regs);
        interrupt_flag = true;
    }
}

} // namespace

void intr(std::uint8_t number, Registers& regs)
{
    platform_enter();
    if (PlainHandler plain = plain_vectors[number]) {
        plain(regs);
        return;
    }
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

void disable_interrupts() { interrupt_flag = false; }

void enable_interrupts()
{
    interrupt_flag = true;
    deliver_due_interrupts();
}

bool interrupts_enabled() { return interrupt_flag; }

void set_irq_source(IrqSource source) { irq_source = source; }

void platform_enter()
{
    program_check_signals();
    deliver_due_interrupts();
}
