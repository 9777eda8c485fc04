// 8250/16450 UART (National Semiconductor PC16450 data sheet): receive
// buffer, transmit holding register, divisor latch, interrupt enable and
// identification, line and modem control and status, scratch register.
// No FIFO: a 16550's FIFO control writes are accepted and ignored, and IIR
// bits 7-6 read 0.  The receiver holds one byte; further bytes wait in the
// wire until RBR is read, so the receiver never overruns on its own.
#include "platform/machine/uart8250.h"

#include <array>
#include <optional>

#include "platform/host/com_wires.h"
#include "platform/host/host_wait.h"
#include "platform/dos/interrupts.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/ports.h"
#include "platform/host/wire.h"

std::array<Uart8250, 4> uart_chips;
Uart8250 uart8250_absent;

namespace {

// Register offsets
constexpr int reg_data = 0;   // RBR/THR, DLL with DLAB
constexpr int reg_ier = 1;    // IER, DLM with DLAB
constexpr int reg_iir = 2;    // IIR on read, FCR on write
constexpr int reg_lcr = 3;
constexpr int reg_mcr = 4;
constexpr int reg_lsr = 5;
constexpr int reg_msr = 6;
constexpr int reg_scr = 7;

constexpr std::uint8_t ier_erbfi = uart_ier_erbfi;
constexpr std::uint8_t ier_etbei = uart_ier_etbei;
constexpr std::uint8_t ier_elsi = uart_ier_elsi;
constexpr std::uint8_t ier_edssi = uart_ier_edssi;
constexpr std::uint8_t ier_mask = 0x0F;

constexpr std::uint8_t iir_none = 0x01;
constexpr std::uint8_t iir_line_status = 0x06;
constexpr std::uint8_t iir_received_data = 0x04;
constexpr std::uint8_t iir_thr_empty = 0x02;
constexpr std::uint8_t iir_modem_status = 0x00;

constexpr std::uint8_t lcr_dlab = 0x80;
constexpr std::uint8_t lsr_errors = 0x1E;  // OE, PE, FE, BI
constexpr std::uint8_t msr_deltas = 0x0F;
constexpr std::uint8_t msr_lines = 0xF0;
constexpr std::uint8_t mcr_out1 = 0x04;
constexpr std::uint8_t mcr_mask = 0x1F;

constexpr std::uint8_t msr_ri = 0x40;
constexpr std::uint8_t msr_teri = 0x04; // trailing edge of RI

// Set once a chip is on a wire that changes outside host waits: every
// platform entry then looks at the chips.
bool any_chip_watched = false;
// host_wait_count at the last sync of all chips, so that whether one is
// due is one comparison; look_every_access once a chip is watched.
unsigned long all_synced_at = look_every_access;

bool loop_mode(const Uart8250& chip) { return (chip.mcr & uart_mcr_loop) != 0; }
bool latched(const Uart8250& chip) { return (chip.lcr & lcr_dlab) != 0; }

// Whether a driver holding the chip may call it directly: it alone answers
// its ports untraced, it looks at its wire only after host waits, and DLAB
// is clear, so that an access is the plain register's.
void refresh_direct(Uart8250& chip)
{
    chip.direct = chip.answers_alone && !chip.looks && !latched(chip);
}

void connect(Uart8250& chip)
{
    if (chip.wire)
        return;
    chip.wire = &com_wire(chip.com_number);
    chip.wire_watched = !chip.wire->changes_only_in_host_wait();
    if (chip.wire_watched) {
        any_chip_watched = true;
        all_synced_at = look_every_access;
    }
    chip.looks = chip.wire_watched;
    refresh_direct(chip);
    // The lines as the wire shows them at power-on, with no change pending.
    chip.msr = 0;
    chip.pending &= static_cast<std::uint8_t>(~ier_edssi);
    if (chip.wire->clear_to_send())
        chip.msr |= uart_msr_cts;
    if (chip.wire->carrier())
        chip.msr |= uart_msr_dcd | uart_msr_dsr;
}

// The modem status lines: from the wire, or in loop mode from MCR
// (RTS to CTS, DTR to DSR, OUT1 to RI, OUT2 to DCD).
std::uint8_t current_lines(Uart8250& chip)
{
    if (loop_mode(chip)) {
        std::uint8_t lines = 0;
        if (chip.mcr & uart_mcr_rts) lines |= uart_msr_cts;
        if (chip.mcr & uart_mcr_dtr) lines |= uart_msr_dsr;
        if (chip.mcr & mcr_out1) lines |= msr_ri;
        if (chip.mcr & uart_mcr_out2) lines |= uart_msr_dcd;
        return lines;
    }
    std::uint8_t lines = 0;
    if (chip.wire->clear_to_send()) lines |= uart_msr_cts;
    // DSR: the modem is there; it follows the carrier on these wires.
    if (chip.wire->carrier()) lines |= uart_msr_dcd | uart_msr_dsr;
    return lines;
}

void update_modem_status(Uart8250& chip)
{
    std::uint8_t old_lines = chip.msr & msr_lines;
    std::uint8_t lines = current_lines(chip);
    std::uint8_t changed = old_lines ^ lines;
    if (changed == 0)
        return; // no line moved: no new delta, MSR as it was
    std::uint8_t deltas = chip.msr & msr_deltas;
    if (changed & uart_msr_cts) deltas |= uart_msr_dcts;
    if (changed & uart_msr_dsr) deltas |= uart_msr_ddsr;
    if ((old_lines & msr_ri) && !(lines & msr_ri)) deltas |= msr_teri;
    if (changed & uart_msr_dcd) deltas |= uart_msr_ddcd;
    chip.msr = static_cast<std::uint8_t>(lines | deltas);
    if (deltas)
        chip.pending |= ier_edssi;
}

// The identification value of the highest-priority pending source, by the
// pending sources as IER bits: line status, then received data, then
// transmitter empty, then modem status.
constexpr std::array<std::uint8_t, 16> iir_by_sources = [] {
    std::array<std::uint8_t, 16> table {};
    for (unsigned sources = 0; sources < 16; ++sources)
        table[sources] = (sources & ier_elsi) ? iir_line_status
            : (sources & ier_erbfi)           ? iir_received_data
            : (sources & ier_etbei)           ? iir_thr_empty
            : (sources & ier_edssi)           ? iir_modem_status
                                              : iir_none;
    return table;
}();

// The controller hears only a change of the line.
[[gnu::always_inline]] inline void move_irq_line(Uart8250& chip, bool line)
{
    if (line)
        pic_raise(chip.irq_request);
    else
        pic_lower(chip.irq_request);
    chip.irq_line = line;
}

// The IRQ line: up while an enabled source is pending, and only while OUT2
// is set.  Runs after every access and wire event that changes what is
// pending or enabled, or one of the two below where the change can only
// go one way.
[[gnu::always_inline]] inline void update_irq(Uart8250& chip)
{
    bool line = (chip.pending & chip.irq_sources) != 0;
    if (line != chip.irq_line)
        move_irq_line(chip, line);
}

// After an access that can only add pending sources: the line can only
// rise (it agrees with the sources before every access).
[[gnu::always_inline]] inline void raise_irq_if_due(Uart8250& chip)
{
    if (!chip.irq_line && (chip.pending & chip.irq_sources) != 0)
        move_irq_line(chip, true);
}

// After an access that can only withdraw sources: the line can only fall.
[[gnu::always_inline]] inline void lower_irq_if_idle(Uart8250& chip)
{
    if (chip.irq_line && (chip.pending & chip.irq_sources) == 0)
        move_irq_line(chip, false);
}

void set_irq_sources(Uart8250& chip) { chip.irq_sources = (chip.mcr & uart_mcr_out2) ? chip.ier : 0; }

void thr_now_empty(Uart8250& chip)
{
    chip.lsr |= uart_lsr_thre | uart_lsr_temt;
    chip.pending |= ier_etbei;
}

void data_ready(Uart8250& chip)
{
    chip.lsr |= uart_lsr_dr;
    chip.pending |= ier_erbfi;
}

// The wire's next byte into an empty receive buffer.
void take_received(Uart8250& chip)
{
    std::uint8_t byte = 0;
    if (!loop_mode(chip) && !(chip.lsr & uart_lsr_dr) && chip.wire->receive(byte)) {
        chip.rbr = byte;
        data_ready(chip);
    }
}

// The first access connects the chip to its wire.
[[gnu::noinline]] void connect_and_sync(Uart8250& chip)
{
    connect(chip);
    uart8250_sync(chip);
}

// The wire is looked at again only when it may have changed: after a host
// wait, or at every access for a wire the tests change directly.
[[gnu::always_inline]] inline void sync_if_changed(Uart8250& chip)
{
    if (chip.synced_at != host_wait_count())
        connect_and_sync(chip);
}

// A held transmit byte into a wire with room.
void hand_over_thr(Uart8250& chip)
{
    if (!loop_mode(chip) && !(chip.lsr & uart_lsr_thre) && chip.wire->send_if_room(chip.thr))
        thr_now_empty(chip);
}

void write_thr(Uart8250& chip, std::uint8_t value)
{
    if (loop_mode(chip)) {
        // Loop-back: the byte comes straight back to the receiver.
        if (chip.lsr & uart_lsr_dr) {
            chip.lsr |= uart_lsr_oe;
            chip.pending |= ier_elsi;
        }
        chip.rbr = value;
        data_ready(chip);
        thr_now_empty(chip);
        raise_irq_if_due(chip);
        return;
    }
    // A wire with room takes the byte at once: the holding register is
    // empty again and raises its interrupt anew.  Else the byte is held, and
    // one written while the transmitter is busy replaces the held one, as
    // on the chip; the drivers wait for THRE.
    if (chip.wire->send_if_room(value)) {
        thr_now_empty(chip);
        raise_irq_if_due(chip);
        return;
    }
    chip.thr = value;
    chip.lsr &= static_cast<std::uint8_t>(~(uart_lsr_thre | uart_lsr_temt));
    chip.pending &= static_cast<std::uint8_t>(~ier_etbei);
    lower_irq_if_idle(chip);
}

std::uint8_t read_rbr(Uart8250& chip)
{
    std::uint8_t value = chip.rbr;
    chip.lsr &= static_cast<std::uint8_t>(~uart_lsr_dr);
    chip.pending &= static_cast<std::uint8_t>(~ier_erbfi);
    take_received(chip);
    update_irq(chip);
    return value;
}

[[gnu::always_inline]] inline void write_ier(Uart8250& chip, std::uint8_t value)
{
    chip.ier = value & ier_mask;
    set_irq_sources(chip);
    // Enabling ETBEI while THR is empty raises the interrupt at once.
    if ((chip.ier & ier_etbei) && (chip.lsr & uart_lsr_thre))
        chip.pending |= ier_etbei;
}

[[gnu::always_inline]] inline std::uint8_t read_iir(Uart8250& chip)
{
    auto sources = static_cast<std::uint8_t>(chip.pending & chip.ier);
    if (sources == 0)
        return iir_none; // a handler's last look, at every interrupt
    std::uint8_t value = iir_by_sources[sources];
    // Reading IIR while it names THR empty acknowledges that interrupt.
    if (value == iir_thr_empty) {
        chip.pending &= static_cast<std::uint8_t>(~ier_etbei);
        lower_irq_if_idle(chip);
    }
    return value;
}

template <bool Look>
[[gnu::always_inline]] inline std::uint8_t read_lsr(Uart8250& chip)
{
    // A driver that spins on the line status waiting for data or for the
    // transmitter lets the host move bytes meanwhile; a look at the host
    // that waited has synced every chip after it.  The access has just
    // entered the platform, and a direct register has changed nothing
    // since that could be due now.
    if (!(chip.lsr & uart_lsr_dr) || !(chip.lsr & uart_lsr_thre)) {
        if (Look)
            platform_poll();
        else
            host_poll_after_entry();
    }
    std::uint8_t value = chip.lsr;
    if (value & lsr_errors) {
        chip.lsr &= static_cast<std::uint8_t>(~lsr_errors);
        chip.pending &= static_cast<std::uint8_t>(~ier_elsi);
        lower_irq_if_idle(chip);
    }
    return value;
}

// The lines are as the last look at the wire found them (see sync_if_changed).
[[gnu::always_inline]] inline std::uint8_t read_msr(Uart8250& chip)
{
    std::uint8_t value = chip.msr;
    if (value & msr_deltas) {
        chip.msr &= msr_lines;
        chip.pending &= static_cast<std::uint8_t>(~ier_edssi);
        lower_irq_if_idle(chip);
    }
    return value;
}

void write_lcr(Uart8250& chip, std::uint8_t value)
{
    chip.lcr = value;
    refresh_direct(chip);
    if (!(value & lcr_dlab) && chip.divisor != 0)
        chip.wire->configure(chip.divisor, value);
}

void write_mcr(Uart8250& chip, std::uint8_t value)
{
    chip.mcr = value & mcr_mask;
    set_irq_sources(chip);
    // In loop mode the outputs are cut off from the line; the wire keeps
    // the last DTR and RTS so that a self-test never hangs up the caller.
    if (!loop_mode(chip))
        chip.wire->set_dtr_rts((chip.mcr & uart_mcr_dtr) != 0, (chip.mcr & uart_mcr_rts) != 0);
    // Out of loop mode the wire's bytes and lines count again.
    uart8250_sync(chip);
}

void set_divisor_byte(Uart8250& chip, bool high, std::uint8_t value)
{
    if (high)
        chip.divisor = static_cast<std::uint16_t>((chip.divisor & 0x00FF) | (value << 8));
    else
        chip.divisor = static_cast<std::uint16_t>((chip.divisor & 0xFF00) | value);
}

// With DLAB set (Latch) offsets 0 and 1 are the divisor latch.  Look: the
// chip looks at its wire at every access (see sync_if_changed).
template <bool Look, bool Latch>
[[gnu::always_inline]] inline std::uint8_t read_register(Uart8250& chip, int offset)
{
    switch (offset) {
    case reg_data: return Latch ? static_cast<std::uint8_t>(chip.divisor & 0xFF) : read_rbr(chip);
    case reg_ier: return Latch ? static_cast<std::uint8_t>(chip.divisor >> 8) : chip.ier;
    case reg_iir: return read_iir(chip);
    case reg_lcr: return chip.lcr;
    case reg_mcr: return chip.mcr;
    case reg_lsr: return read_lsr<Look>(chip);
    case reg_msr: return read_msr(chip);
    case reg_scr: return chip.scr;
    }
    return 0xFF;
}

template <bool Latch>
[[gnu::always_inline]] inline void write_register(Uart8250& chip, int offset, std::uint8_t value)
{
    switch (offset) {
    case reg_data:
        if (!Latch) {
            write_thr(chip, value); // moves the line itself
            return;
        }
        set_divisor_byte(chip, false, value);
        break;
    case reg_ier:
        if (Latch)
            set_divisor_byte(chip, true, value);
        else
            write_ier(chip, value);
        break;
    case reg_iir: break; // FCR of a 16550: no FIFO here
    case reg_lcr: write_lcr(chip, value); break;
    case reg_mcr: write_mcr(chip, value); break;
    case reg_lsr: break; // factory test register
    case reg_msr: break;
    case reg_scr: chip.scr = value; break;
    }
    // Any other write may move the line either way.
    update_irq(chip);
}

template <bool Look>
std::uint8_t read_any(Uart8250& chip, int offset)
{
    if (Look)
        sync_if_changed(chip);
    return latched(chip) ? read_register<Look, true>(chip, offset) : read_register<Look, false>(chip, offset);
}

// The register of the chip whose eight ports hold the port, as the bus
// decodes it (the bus calls only for those).
struct ChipRegister {
    Uart8250& chip;
    int offset;
};
ChipRegister register_at(std::uint16_t port)
{
    unsigned decoded = port % port_decode_count;
    for (Uart8250& chip : uart_chips)
        if (decoded - chip.base < 8)
            return {chip, static_cast<int>(decoded - chip.base)};
    return {uart_chips[0], -1};
}

std::uint8_t read_port(std::uint16_t port)
{
    ChipRegister at = register_at(port);
    return at.chip.looks ? read_any<true>(at.chip, at.offset) : read_any<false>(at.chip, at.offset);
}

void write_port(std::uint16_t port, std::uint8_t value)
{
    ChipRegister at = register_at(port);
    if (at.chip.looks)
        sync_if_changed(at.chip);
    if (latched(at.chip))
        write_register<true>(at.chip, at.offset, value);
    else
        write_register<false>(at.chip, at.offset, value);
}

std::array<std::optional<PortHandle>, 4>& chip_ports()
{
    static std::array<std::optional<PortHandle>, 4> handles;
    return handles;
}

} // namespace

std::uint8_t uart8250_read(Uart8250& chip, int offset) { return read_register<false, false>(chip, offset); }

void uart8250_write(Uart8250& chip, int offset, std::uint8_t value) { write_register<false>(chip, offset, value); }

void uart8250_update_irq(Uart8250& chip)
{
    set_irq_sources(chip);
    update_irq(chip);
}

std::uint8_t uart8250_iir(const Uart8250& chip) { return iir_by_sources[chip.pending & chip.ier]; }

void uart8250_set_irq(Uart8250& chip, int irq) { chip.irq_request = pic_line(irq); }

void uart8250_sync(Uart8250& chip)
{
    take_received(chip);
    hand_over_thr(chip);
    update_modem_status(chip);
    update_irq(chip);
    chip.synced_at = chip.wire_watched ? look_every_access : host_wait_count();
}

void uart8250_forget_wire(Uart8250& chip)
{
    chip.wire = nullptr;
    chip.synced_at = look_every_access;
    chip.looks = true;
    refresh_direct(chip);
}

bool uart8250_sync_due() { return all_synced_at != host_wait_count(); }

void uart8250_sync_all()
{
    if (!uart8250_sync_due())
        return;
    all_synced_at = any_chip_watched ? look_every_access : host_wait_count();
    for (auto& chip : uart_chips)
        if (chip.wire)
            sync_if_changed(chip);
    if (any_chip_watched)
        platform_look_again();
}

void uart8250_install()
{
    static const std::uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    static const int irqs[4] = {4, 3, 4, 3};
    any_chip_watched = false;
    all_synced_at = look_every_access;
    for (std::size_t i = 0; i < 4; ++i) {
        uart_chips[i] = Uart8250{};
        uart_chips[i].com_number = static_cast<int>(i + 1);
        uart_chips[i].base = bases[i];
        uart8250_set_irq(uart_chips[i], irqs[i]);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        chip_ports()[i].reset();
        Uart8250& chip = uart_chips[i];
        chip_ports()[i].emplace(bases[i], 8, read_port, write_port, [&chip](bool alone) {
            chip.answers_alone = alone;
            refresh_direct(chip);
        });
    }
    // Every chip whose wire changes only in host waits takes what a wait
    // brought right after it.
    host_after_wait(uart8250_sync_all);
}
