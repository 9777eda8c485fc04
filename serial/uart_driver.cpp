#include "serial/uart_driver.h"

#include <array>
#include <new>

#include "platform/host/host_wait.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/ports.h"
#include "platform/machine/uart8250.h"
#include "platform/host/text.h"

namespace {

// 8259 interrupt controllers
constexpr std::uint16_t pic1_command = 0x20;
constexpr std::uint16_t pic1_mask = 0x21;
constexpr std::uint16_t pic2_command = 0xA0;
constexpr std::uint16_t pic2_mask = 0xA1;
constexpr std::uint8_t pic_eoi = 0x20;
constexpr std::uint8_t cascade_irq = 2;
constexpr std::uint8_t highest_irq = 15;

constexpr std::uint8_t ier_receive_line_modem = 0x0D;
constexpr std::uint8_t ier_received_data = 0x01;
constexpr std::uint8_t ier_transmit = 0x02;
constexpr std::uint8_t mcr_dtr_rts_out2 = 0x0B;
constexpr std::uint8_t mcr_dtr_out2 = 0x09;
constexpr std::uint8_t lcr_dlab = 0x80;
constexpr std::uint8_t fifo_off = 0x00;

// Interrupt identification values (bit 0 clear: pending)
constexpr std::uint8_t iir_no_interrupt = 0x01;
constexpr std::uint8_t iir_modem_status = 0x00;
constexpr std::uint8_t iir_transmit_empty = 0x02;
constexpr std::uint8_t iir_received_data = 0x04;
constexpr std::uint8_t iir_line_status = 0x06;
// A 16550 left in FIFO mode sets bits 7..6 and reports a character time-out
// as 0Ch; its low three bits still name one of the four sources.
constexpr std::uint8_t iir_source_bits = 0x07;

std::array<UartPort, uart_port_count> ports;
// The record of every possible port number (nullptr outside 1..4), so that
// finding a port's record is one look.
constexpr std::array<UartPort*, 256> port_records = [] {
    std::array<UartPort*, 256> records {};
    for (std::size_t n = 1; n <= uart_port_count; ++n)
        records[n] = &ports[n - 1];
    return records;
}();
// The open ports in COM order: the ones the interrupt handler scans.
std::array<UartPort*, uart_port_count> open_ports {};
std::size_t open_port_count = 0;
// The record of every port number that is open, else nullptr.
std::array<UartPort*, 256> open_records {};
std::uint8_t saved_ier = 0;
std::array<InterruptVector, highest_irq + 1> saved_vectors;
bool second_controller = false;

std::uint8_t irq_vector(std::uint8_t irq)
{
    return static_cast<std::uint8_t>(irq > 7 ? 0x70 + (irq - 8) : 0x08 + irq);
}

UartPort* open_port(std::uint8_t port) { return open_records[port]; }

// The platform's look and then the read, out of line: the usual entry,
// with nothing to look at, keeps nothing across a call.
[[gnu::cold, gnu::noinline]] std::uint8_t attend_and_read(Uart8250& chip, std::uint16_t reg)
{
    platform_attend();
    return uart8250_read(chip, reg);
}

// A register of the UART at base: read or written straight at its chip
// while the chip is direct, else through the port bus; either way as the
// bus does it.  Under CLI, as most accesses are, the platform has nothing
// to deliver; an access made with interrupts enabled (entering) enters it
// first, as the bus does.
std::uint8_t register_in(Uart8250* chip, std::uint16_t base, std::uint16_t reg, bool entering = false)
{
    if (chip->direct) {
        if (entering && platform_attention)
            return attend_and_read(*chip, reg);
        return uart8250_read(*chip, reg);
    }
    return port_in(static_cast<std::uint16_t>(base + reg));
}

void register_out(Uart8250* chip, std::uint16_t base, std::uint16_t reg, std::uint8_t value)
{
    if (chip->direct)
        uart8250_write(*chip, reg, value);
    else
        port_out(static_cast<std::uint16_t>(base + reg), value);
}

std::uint8_t register_in(const UartPort& p, std::uint16_t reg) { return register_in(p.chip, p.base, reg); }

void register_out(const UartPort& p, std::uint16_t reg, std::uint8_t value) { register_out(p.chip, p.base, reg, value); }

// The port's registers for a run of accesses under CLI that changes
// nothing in how they are reached (no LCR write, no port range or trace
// coming or going), so that the choice is made once for the run: at the
// chip (Direct) or through the bus.
template <bool Direct>
struct PortRegisters {
    const UartPort& p;
    std::uint8_t in(std::uint16_t reg) const
    {
        if constexpr (Direct)
            return uart8250_read(*p.chip, reg);
        else
            return port_in(static_cast<std::uint16_t>(p.base + reg));
    }
    void out(std::uint16_t reg, std::uint8_t value) const
    {
        if constexpr (Direct)
            uart8250_write(*p.chip, reg, value);
        else
            port_out(static_cast<std::uint16_t>(p.base + reg), value);
    }
};

template <class Run>
auto with_registers(const UartPort& p, Run run)
{
    if (p.chip->direct)
        return run(PortRegisters<true> {p});
    return run(PortRegisters<false> {p});
}

void list_open_ports()
{
    open_port_count = 0;
    for (std::size_t n = 1; n <= uart_port_count; ++n) {
        UartPort* p = port_records[n];
        open_records[n] = p->open ? p : nullptr;
        if (p->open)
            open_ports[open_port_count++] = p;
    }
}

bool irq_used_by_other_open_port(std::uint8_t port, std::uint8_t irq)
{
    for (std::uint8_t other = 1; other <= uart_port_count; ++other)
        if (other != port && ports[other - 1].open && ports[other - 1].irq == irq)
            return true;
    return false;
}

std::uint16_t next_slot(std::uint16_t index, std::uint16_t size)
{
    return static_cast<std::uint16_t>(index + 1 == size ? 0 : index + 1);
}

std::uint16_t held(std::uint16_t head, std::uint16_t tail, std::uint16_t size, bool full)
{
    if (full)
        return size;
    return static_cast<std::uint16_t>(head >= tail ? head - tail : head + size - tail);
}

// Modem status, line status, receive buffer and interrupt identification,
// read and discarded: clears whatever the UART had pending.
void discard_status(const UartPort& p)
{
    register_in(p, uart_msr);
    register_in(p, uart_lsr);
    register_in(p, uart_rbr);
    register_in(p, uart_iir);
}

void clear_mask_bit(std::uint16_t mask_port, std::uint8_t bit)
{
    port_out(mask_port, static_cast<std::uint8_t>(port_in(mask_port) & ~(1u << bit)));
}

// Non-specific end of interrupt at controller n: straight at it while its
// command port is its own and untraced, else through the bus.  Always
// under CLI, where an access through the bus enters nothing.
void end_of_interrupt_at(int n, std::uint16_t command_port)
{
    if (pic_command_alone[n])
        pic_end_of_interrupt(n);
    else
        port_out(command_port, pic_eoi);
}

void end_of_interrupt()
{
    end_of_interrupt_at(0, pic1_command);
    if (second_controller)
        end_of_interrupt_at(1, pic2_command);
}

template <class Registers>
void set_transmit_interrupt(Registers regs, bool on)
{
    std::uint8_t ier = regs.in(uart_ier);
    regs.out(uart_ier, static_cast<std::uint8_t>(on ? ier | ier_transmit : ier & ~ier_transmit));
}

void set_transmit_interrupt(const UartPort& p, bool on)
{
    with_registers(p, [on](auto regs) { set_transmit_interrupt(regs, on); });
}

// Turning the transmit interrupt off and on again makes the UART raise it
// anew if the holding register is empty.
template <class Registers>
void pulse_transmit_interrupt(Registers regs)
{
    std::uint8_t ier = regs.in(uart_ier);
    regs.out(uart_ier, static_cast<std::uint8_t>(ier & ~ier_transmit));
    regs.out(uart_ier, ier);
}

// Flow control of the receiver: while the receive ring is full the UART
// keeps its next byte (the received-data interrupt is off) and RTS is low,
// so that the line holds what the caller sends instead of losing it.  Out
// of line: the handler's path for every byte stays as small as it was.
[[gnu::cold, gnu::noinline]] void hold_receiver(const UartPort& p)
{
    std::uint8_t ier = register_in(p, uart_ier);
    register_out(p, uart_ier, static_cast<std::uint8_t>(ier & ~ier_received_data));
    register_out(p, uart_mcr, mcr_dtr_out2);
}

// Room in the ring again: RTS up, and the byte the UART kept comes in.
[[gnu::cold, gnu::noinline]] void release_receiver(const UartPort& p)
{
    register_out(p, uart_mcr, mcr_dtr_rts_out2);
    std::uint8_t ier = register_in(p, uart_ier);
    register_out(p, uart_ier, static_cast<std::uint8_t>(ier | ier_received_data));
}

// The transmit interrupt stays on while the ring holds bytes.
template <class Registers>
void serve_modem_status(Registers regs, bool bytes_left)
{
    regs.in(uart_msr);
    set_transmit_interrupt(regs, bytes_left);
}

template <class Registers>
void serve(UartPort& p, Registers regs, std::uint8_t source)
{
    switch (source) {
    case iir_line_status:
        regs.in(uart_lsr);
        pulse_transmit_interrupt(regs);
        break;
    case iir_received_data: {
        // The interrupt is off while the ring is full, so there is room.
        std::uint8_t byte = regs.in(uart_rbr);
        p.flags &= ~uart_in_empty;
        p.in_head = next_slot(p.in_head, p.in_size);
        p.in_ring[p.in_head] = byte;
        if (p.in_head == p.in_tail) {
            p.flags |= uart_in_full;
            hold_receiver(p);
        }
        pulse_transmit_interrupt(regs);
        break;
    }
    case iir_transmit_empty: {
        bool bytes_left = false;
        if ((p.flags & uart_out_empty) == 0) {
            std::uint16_t tail = next_slot(p.out_tail, p.out_size);
            p.out_tail = tail;
            bytes_left = tail != p.out_head;
            if (!bytes_left)
                p.flags |= uart_out_empty;
            regs.out(uart_rbr, p.out_ring[tail]);
        }
        p.flags &= ~uart_out_full;
        serve_modem_status(regs, bytes_left);
        break;
    }
    case iir_modem_status:
        serve_modem_status(regs, (p.flags & uart_out_empty) == 0);
        break;
    }
}

// The transmit ring of a stalled port: emptied, and its interrupt turned
// off, so that a later drain does not wait again.
void flush_stalled_output(std::uint8_t port)
{
    uart_purge(port, 'O');
    disable_interrupts();
    set_transmit_interrupt(*uart_port(port), false);
    enable_interrupts();
}

// Waits on the platform (which delivers the UART's interrupts, and wakes
// as soon as the line behind takes bytes again) while busy() holds; false
// when the transmit ring has not moved for the stall limit.
template <class Busy>
bool wait_for_transmit_ring(const UartPort& p, Busy busy)
{
    if (!busy())
        return true; // the usual case: no clock to read
    std::uint16_t tail = p.out_tail;
    long long last_move_ms = host_now_ms();
    while (busy()) {
        host_idle_for_room();
        if (p.out_tail != tail) {
            tail = p.out_tail;
            last_move_ms = host_now_ms();
        } else if (host_now_ms() - last_move_ms >= uart_stall_limit_ms) {
            return false;
        }
    }
    return true;
}

} // namespace

UartPort* uart_port(std::uint8_t port) { return port_records[port]; }

const UartPort* uart_open_port(std::uint8_t port) { return open_port(port); }

void uart_driver_start()
{
    for (UartPort& p : ports)
        p = UartPort{};
    list_open_ports();
    saved_ier = 0;
    saved_vectors = {};
    second_controller = false;
}

bool uart_open(std::uint8_t port, std::uint16_t base, std::uint8_t irq, std::uint16_t in_size, std::uint16_t out_size)
{
    second_controller = false;
    UartPort* p = uart_port(port);
    if (!p || p->open)
        return false;
    if (irq > highest_irq || in_size == 0 || out_size == 0)
        return false;
    // The rings are taken first, so that a failure leaves the UART as it was.
    std::unique_ptr<std::uint8_t[]> in_ring(new (std::nothrow) std::uint8_t[in_size]);
    std::unique_ptr<std::uint8_t[]> out_ring(new (std::nothrow) std::uint8_t[out_size]);
    if (!in_ring || !out_ring)
        return false;

    p->base = base;
    p->chip = uart8250_at(base);
    disable_interrupts();
    saved_ier = register_in(*p, uart_ier);
    // A 16550 whose FIFOs another program left on would report FIFO
    // identification values; this driver serves one byte at a time.
    register_out(*p, uart_iir, fifo_off);
    register_out(*p, uart_ier, ier_receive_line_modem);
    discard_status(*p);

    if (irq > 7)
        second_controller = true;
    // A second port on the same IRQ keeps the vector the first one saved.
    if (!irq_used_by_other_open_port(port, irq)) {
        saved_vectors[irq] = get_vector(irq_vector(irq));
        set_vector(irq_vector(irq), uart_interrupt);
    }
    if (irq > 7) {
        clear_mask_bit(pic1_mask, cascade_irq);
        clear_mask_bit(pic2_mask, static_cast<std::uint8_t>(irq - 8));
    } else {
        clear_mask_bit(pic1_mask, irq);
    }
    register_out(*p, uart_mcr, mcr_dtr_rts_out2);

    p->irq = irq;
    p->in_size = in_size;
    p->out_size = out_size;
    p->in_ring = std::move(in_ring);
    p->out_ring = std::move(out_ring);
    p->open = true;
    list_open_ports();
    enable_interrupts();
    return true;
}

std::uint16_t uart_divisor(std::int32_t rate)
{
    if (rate < 300)
        rate = 300;
    if (rate > 115200)
        rate = 115200;
    // Rounded to nearest, halves up: floor(115200 / rate + 1/2).
    return static_cast<std::uint16_t>((230400 + rate) / (2 * rate));
}

void uart_set_line(std::uint8_t port, std::int32_t rate, std::uint8_t data_bits, char parity, std::uint8_t stop_bits)
{
    const UartPort* p = open_port(port);
    if (!p)
        return;
    disable_interrupts();
    std::uint16_t divisor = uart_divisor(rate);

    std::uint8_t parity_code = 0x00;
    switch (ascii_upper(parity)) {
    case 'O': parity_code = 0x08; break;
    case 'E': parity_code = 0x18; break;
    case 'M': parity_code = 0x28; break;
    case 'S': parity_code = 0x38; break;
    }
    std::uint8_t stop_code = stop_bits == 2 ? 0x04 : 0x00;
    std::uint8_t data_code = data_bits >= 5 && data_bits <= 8 ? data_bits - 5 : 0x03;
    std::uint8_t line = static_cast<std::uint8_t>(data_code + stop_code + parity_code);

    register_in(*p, uart_lsr);
    register_in(*p, uart_rbr);
    register_out(*p, uart_lcr, line);
    register_out(*p, uart_lcr, static_cast<std::uint8_t>(line | lcr_dlab));
    register_out(*p, uart_rbr, static_cast<std::uint8_t>(divisor & 0xFF));
    register_out(*p, uart_ier, static_cast<std::uint8_t>(divisor >> 8));
    register_out(*p, uart_lcr, line);
    discard_status(*p);
    register_out(*p, uart_mcr, mcr_dtr_rts_out2);
    uart_purge(port, 'B');
    end_of_interrupt();
    enable_interrupts();
}

bool uart_write(std::uint8_t port, std::uint8_t byte)
{
    UartPort* p = open_port(port);
    if (!p)
        return true; // a port that is not open takes nothing, and has not stalled
    if (!wait_for_transmit_ring(*p, [p] { return (p->flags & uart_out_full) != 0; })) {
        flush_stalled_output(port);
        return false;
    }
    disable_interrupts();
    p->out_head = next_slot(p->out_head, p->out_size);
    p->out_ring[p->out_head] = byte;
    if (p->out_head == p->out_tail)
        p->flags |= uart_out_full;
    p->flags &= ~uart_out_empty;
    // With the holding register already empty, the UART raises the
    // transmit interrupt at once.
    set_transmit_interrupt(*p, true);
    enable_interrupts();
    return true;
}

std::uint8_t uart_read(std::uint8_t port)
{
    UartPort* p = open_port(port);
    if (!p)
        return 0;
    disable_interrupts();
    std::uint8_t byte = 0;
    if ((p->flags & uart_in_empty) == 0) {
        p->in_tail = next_slot(p->in_tail, p->in_size);
        byte = p->in_ring[p->in_tail];
        if (p->flags & uart_in_full) {
            p->flags &= ~uart_in_full;
            release_receiver(*p);
        }
        if (p->in_tail == p->in_head)
            p->flags |= uart_in_empty;
    }
    enable_interrupts();
    return byte;
}

std::uint16_t uart_free_space(std::uint8_t port, char ring)
{
    const UartPort* p = open_port(port);
    if (!p)
        return 0;
    switch (ascii_upper(ring)) {
    case 'I':
        return static_cast<std::uint16_t>(p->in_size - held(p->in_head, p->in_tail, p->in_size, (p->flags & uart_in_full) != 0));
    case 'O':
        return static_cast<std::uint16_t>(p->out_size - held(p->out_head, p->out_tail, p->out_size, (p->flags & uart_out_full) != 0));
    default:
        return 0;
    }
}

void uart_purge(std::uint8_t port, char ring)
{
    UartPort* p = open_port(port);
    if (!p)
        return;
    char letter = ascii_upper(ring);
    disable_interrupts();
    if (letter == 'I' || letter == 'B') {
        if (p->flags & uart_in_full)
            release_receiver(*p);
        p->in_head = p->in_tail = 0;
        p->flags = static_cast<std::uint8_t>((p->flags & ~uart_in_full) | uart_in_empty);
        discard_status(*p);
    }
    if (letter == 'O' || letter == 'B') {
        p->out_head = p->out_tail = 0;
        p->flags = static_cast<std::uint8_t>((p->flags & ~uart_out_full) | uart_out_empty);
        register_in(*p, uart_iir);
        register_in(*p, uart_msr);
        register_in(*p, uart_lsr);
    }
    enable_interrupts();
}

bool uart_output_drained(std::uint8_t port)
{
    UartPort* p = open_port(port);
    if (!p)
        return true;
    auto busy = [p] { return (p->flags & uart_out_empty) == 0 || (register_in(p->chip, p->base, uart_ier, true) & ier_transmit) != 0; };
    if (wait_for_transmit_ring(*p, busy))
        return true;
    flush_stalled_output(port);
    return false;
}

void uart_close(std::uint8_t port)
{
    UartPort* p = open_port(port);
    if (!p)
        return;
    std::uint8_t irq = p->irq;
    disable_interrupts();
    // DTR, RTS and OUT2 stay on after close, RTS too if the ring held the line.
    if (p->flags & uart_in_full)
        release_receiver(*p);
    register_out(*p, uart_ier, saved_ier);
    p->open = false;
    list_open_ports();
    // The controller's mask stays as it is: the IRQ now leads to the
    // handler that owned the vector before.
    if (!irq_used_by_other_open_port(port, irq)) {
        set_vector(irq_vector(irq), saved_vectors[irq]);
        saved_vectors[irq] = nullptr;
    }
    discard_status(*p);
    p->in_ring.reset();
    p->out_ring.reset();
    enable_interrupts();
}

void uart_close_all()
{
    for (std::uint8_t port = 1; port <= uart_port_count; ++port)
        uart_close(port);
}

void uart_interrupt(Registers&)
{
    // Serve one source at a time and rescan the open ports from the lowest
    // COM number until none has anything pending, then acknowledge the
    // controller(s).  No port opens or closes while the handler runs.
    const std::size_t count = open_port_count;
    for (std::size_t i = 0; i < count;) {
        UartPort& p = *open_ports[i];
        bool served = with_registers(p, [&p](auto regs) {
            std::uint8_t iir = regs.in(uart_iir);
            if (iir & iir_no_interrupt)
                return false;
            serve(p, regs, iir & iir_source_bits);
            return true;
        });
        i = served ? 0 : i + 1;
    }
    end_of_interrupt();
}

std::uint8_t uart_modem_status(std::uint16_t base) { return register_in(uart8250_at(base), base, uart_msr, true); }

bool uart_ready_to_send(std::uint16_t base)
{
    Uart8250* chip = uart8250_at(base);
    return (register_in(chip, base, uart_msr, true) & msr_cts) != 0 && (register_in(chip, base, uart_lsr, true) & lsr_thre) != 0;
}

