// The two cascaded 8259A programmable interrupt controllers of a PC/AT:
// the first at 20h/21h (IRQ 0-7, vectors 08h-0Fh), the second at A0h/A1h
// (IRQ 8-15, vectors 70h-77h) on IRQ 2 of the first.  Edge-triggered,
// fully nested, fixed priority (IRQ 0 highest, the second controller's
// lines taking the place of IRQ 2).
#pragma once

#include <cstdint>

#include "platform/dos/interrupts.h"

struct Pic8259 {
    std::uint8_t irr = 0;          // interrupt request register: latched requests
    std::uint8_t imr = 0xFF;       // interrupt mask register (OCW1)
    std::uint8_t isr = 0;          // in-service register
    std::uint8_t vector_base = 0;  // ICW2
    int icw_index = 0;             // next initialisation word expected on the mask port; 0 = none
    bool icw4_needed = false;
    bool single = false;           // ICW1 SNGL: no ICW3 follows
    bool read_isr = false;         // OCW3: the command port reads ISR instead of IRR
};

extern Pic8259 pics[2];

// An IRQ line as the controllers see it: the request register of the
// controller that has the line, the line's bit there and the other bits.
// A device keeps its line's, so that raising and lowering it is one
// operation.
struct PicLine {
    std::uint8_t* irr;
    std::uint8_t bit;
    std::uint8_t others;
};
// A number no controller has gives a line that latches nowhere that counts.
extern std::uint8_t pic_no_line;
inline PicLine pic_line(int irq)
{
    auto line = static_cast<unsigned>(irq);
    if (line >= 16)
        return PicLine {&pic_no_line, 0, 0xFF};
    auto bit = static_cast<std::uint8_t>(1u << (line & 7));
    return PicLine {&pics[line >> 3].irr, bit, static_cast<std::uint8_t>(~bit)};
}

// A device raises its IRQ line: the request latches in IRR.
[[gnu::always_inline]] inline void pic_raise(PicLine line)
{
    *line.irr |= line.bit;
    platform_interrupt_may_be_due();
}

// The device lowers its line: a request not yet acknowledged is withdrawn.
[[gnu::always_inline]] inline void pic_lower(PicLine line)
{
    *line.irr &= line.others;
}

inline void pic_raise(int irq) { pic_raise(pic_line(irq)); }
inline void pic_lower(int irq) { pic_lower(pic_line(irq)); }

// The processor acknowledges: the vector of the highest-priority requested,
// unmasked, not-blocked IRQ, which is then in service; -1 for none.
int pic_acknowledge();
// Some line has a request latched (masked or blocked, perhaps).
inline bool pic_requested() { return (pics[0].irr | pics[1].irr) != 0; }

// Whether each controller's command port is its own and untraced, as the
// port bus tells it: a driver may then end an interrupt there with
// pic_end_of_interrupt and be answered as the bus would.
extern bool pic_command_alone[2];
// What a non-specific end of interrupt (20h) written to the command port
// of controller n does.
void pic_end_of_interrupt(int n);

// Power-on state (all lines masked) and the four ports registered.
void pic_install();
