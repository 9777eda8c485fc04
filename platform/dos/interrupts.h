// Processor registers, software interrupts, the vector table and the
// interrupt flag of the virtual PC.
//
// A software interrupt is `intr(number, regs)`: the handler in the vector
// table gets the registers and answers in them.  The platform installs its
// own handlers for 10h, 11h, 14h, 15h, 16h, 21h, 28h and 2Fh; a test may put
// any handler in any slot with set_vector and record the calls.
//
// Hardware interrupts: the machine's controllers tell which vector is due;
// it is delivered through the same table, with interrupts
// disabled while the handler runs, whenever the main flow enters the platform
// with interrupts enabled: never in the middle of main-flow C++ code.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <functional>

#include "platform/host/host_wait.h"

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    std::uint16_t si = 0, di = 0, bp = 0, ds = 0, es = 0;
    std::uint16_t flags = 0;
    // ES:DI or ES:BX as a far pointer into host memory (a buffer the caller owns).
    void* far_pointer = nullptr;

    static std::uint8_t high(std::uint16_t r) { return static_cast<std::uint8_t>(r >> 8); }
    static std::uint8_t low(std::uint16_t r) { return static_cast<std::uint8_t>(r & 0xFF); }
    static void set_high(std::uint16_t& r, std::uint8_t v) { r = static_cast<std::uint16_t>((r & 0x00FF) | (v << 8)); }
    static void set_low(std::uint16_t& r, std::uint8_t v) { r = static_cast<std::uint16_t>((r & 0xFF00) | v); }

    std::uint8_t ah() const { return high(ax); }
    std::uint8_t al() const { return low(ax); }
    std::uint8_t bh() const { return high(bx); }
    std::uint8_t bl() const { return low(bx); }
    std::uint8_t ch() const { return high(cx); }
    std::uint8_t cl() const { return low(cx); }
    std::uint8_t dh() const { return high(dx); }
    std::uint8_t dl() const { return low(dx); }
    void set_ah(std::uint8_t v) { set_high(ax, v); }
    void set_al(std::uint8_t v) { set_low(ax, v); }
    void set_bh(std::uint8_t v) { set_high(bx, v); }
    void set_bl(std::uint8_t v) { set_low(bx, v); }
    void set_ch(std::uint8_t v) { set_high(cx, v); }
    void set_cl(std::uint8_t v) { set_low(cx, v); }
    void set_dh(std::uint8_t v) { set_high(dx, v); }
    void set_dl(std::uint8_t v) { set_low(dx, v); }
};

constexpr std::uint16_t carry_flag = 0x0001;

using InterruptVector = std::function<void(Registers&)>;

// Calls the handler of vector `number`; an empty slot leaves regs unchanged.
// Defined below.
inline void intr(std::uint8_t number, Registers& regs);

InterruptVector get_vector(std::uint8_t number);
void set_vector(std::uint8_t number, InterruptVector handler);

void disable_interrupts();
void enable_interrupts();
extern bool cpu_interrupt_flag;
inline bool interrupts_enabled() { return cpu_interrupt_flag; }

// Hardware interrupts are the machine's: it connects its delivery when it
// powers on, and the processor calls it whenever it can take an interrupt
// (a PC without one, the tools', has none due).  The delivery runs each due
// vector's handler through take_hardware_interrupt.
void connect_interrupt_delivery(void (*deliver)());
void take_hardware_interrupt(std::uint8_t vector);

// A program's start: no hardware interrupts, interrupts enabled, a look due, and the
// host's waits returning through platform_enter.
void interrupts_reset();

// Called at every entry of the main flow into the platform: ends the program
// after a pending SIGHUP/SIGTERM/SIGINT, then delivers due interrupts; both
// only while interrupts are enabled (never inside a handler).  It
// looks only when something may have become due since the last look (a
// signal, an interrupt request, a controller command, a host wait), so
// that a driver's many port accesses cost little each.
extern volatile std::sig_atomic_t platform_attention;
void platform_attend();
inline void platform_enter()
{
    if (platform_attention)
        platform_attend();
}
// Marks that something may have become due.
inline void platform_look_again() { platform_attention = 1; }
// host_poll for the main flow: a look at the host at most once a
// millisecond (which returns through platform_enter), else just the entry.
inline void platform_poll()
{
    if (host_poll_after_entry())
        platform_enter();
}

// The handlers that are plain functions, by vector (null for the others),
// called without copying the std::function on every software interrupt.
using PlainHandler = void (*)(Registers&);
extern std::array<PlainHandler, 256> plain_vectors;
// The other handlers: the std::function in the vector table.
void intr_function(std::uint8_t number, Registers& regs);

// Inline, so that every place that calls an interrupt calls its handler
// from a call of its own: a profile-guided build then learns the handler
// of each place (a driver's calls go to that driver) rather than the one
// most called by all.
[[gnu::always_inline]] inline void call_vector(std::uint8_t number, Registers& regs)
{
    if (PlainHandler plain = plain_vectors[number])
        plain(regs);
    else
        intr_function(number, regs);
}
[[gnu::always_inline]] inline void intr(std::uint8_t number, Registers& regs)
{
    platform_enter();
    call_vector(number, regs);
}
// intr for a call that gives only AX and DX, the other registers as the
// last call left them.  They are set after the entry into the platform, so
// that the handler, inlined here, knows what they hold.
[[gnu::always_inline]] inline void intr_ax_dx(std::uint8_t number, Registers& regs, std::uint16_t ax, std::uint16_t dx)
{
    platform_enter();
    regs.ax = ax;
    regs.dx = dx;
    call_vector(number, regs);
}
// A device's request or a controller command that may let an interrupt
// through: with interrupts disabled there is nothing to look at until
// they are enabled again (which delivers) or the running handler returns
// (after which the delivery looks again).
inline void platform_interrupt_may_be_due()
{
    if (cpu_interrupt_flag)
        platform_look_again();
}
