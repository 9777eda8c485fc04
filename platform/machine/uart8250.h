// 8250/16450 UART chips of the four COM ports: 3F8h IRQ 4, 2F8h IRQ 3,
// 3E8h IRQ 4, 2E8h IRQ 3.  Each chip is connected to its COM port's wire
// at the first access to one of its registers.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/pic8259.h"

class Wire;

struct Uart8250 {
    int com_number = 0;
    std::uint16_t base = 0;
    PicLine irq_request {&pic_no_line, 0, 0xFF}; // the IRQ line, set with uart8250_set_irq
    Wire* wire = nullptr;          // connected at the first register access
    bool wire_watched = false;     // the wire changes outside host waits: look at every access
    bool looks = true;             // not connected or watched: looks at the wire at every access
    bool answers_alone = false;    // told by the port bus: its eight ports are its own, untraced
    // A driver holding the chip may call uart8250_read/write instead of the
    // bus: it answers alone, looks only after host waits, and DLAB is clear.
    bool direct = false;
    // host_wait_count at the last look at the wire; look_every_access while
    // the chip is not connected or its wire is watched.
    unsigned long synced_at = ~0UL;

    std::uint16_t divisor = 0;     // DLL/DLM
    std::uint8_t rbr = 0;          // receive buffer
    std::uint8_t thr = 0;          // transmit holding register, while busy
    std::uint8_t ier = 0;
    std::uint8_t lcr = 0;
    std::uint8_t mcr = 0;
    std::uint8_t lsr = 0x60;       // THRE and TEMT
    std::uint8_t msr = 0;
    std::uint8_t scr = 0;
    // The interrupt sources pending, as their IER bits: received data (DR),
    // transmitter empty, receiver line status (an error bit of LSR), modem
    // status (a delta bit of MSR).  Kept as the registers change.
    std::uint8_t pending = 0;
    // IER while OUT2 is set, else 0: the sources that drive the IRQ line,
    // kept as IER and MCR are written so that the line is one test.
    std::uint8_t irq_sources = 0;
    bool irq_line = false;         // the chip's interrupt output (after OUT2)
};

constexpr std::uint8_t uart_ier_erbfi = 0x01;  // received data available
constexpr std::uint8_t uart_ier_etbei = 0x02;  // transmitter holding register empty
constexpr std::uint8_t uart_ier_elsi = 0x04;   // receiver line status
constexpr std::uint8_t uart_ier_edssi = 0x08;  // modem status
constexpr std::uint8_t uart_lsr_dr = 0x01;
constexpr std::uint8_t uart_lsr_oe = 0x02;
constexpr std::uint8_t uart_lsr_thre = 0x20;
constexpr std::uint8_t uart_lsr_temt = 0x40;
constexpr std::uint8_t uart_msr_dcts = 0x01;
constexpr std::uint8_t uart_msr_ddsr = 0x02;
constexpr std::uint8_t uart_msr_ddcd = 0x08;
constexpr std::uint8_t uart_msr_cts = 0x10;
constexpr std::uint8_t uart_msr_dsr = 0x20;
constexpr std::uint8_t uart_msr_dcd = 0x80;
constexpr std::uint8_t uart_mcr_dtr = 0x01;
constexpr std::uint8_t uart_mcr_rts = 0x02;
constexpr std::uint8_t uart_mcr_out2 = 0x08;
constexpr std::uint8_t uart_mcr_loop = 0x10;

extern std::array<Uart8250, 4> uart_chips; // COM1..COM4

// synced_at of a chip that looks at its wire at every access.
constexpr unsigned long look_every_access = ~0UL;

// The chip at base, if one is (COM1..COM4's bases).
inline Uart8250* uart8250_at(std::uint16_t base)
{
    for (Uart8250& chip : uart_chips)
        if (chip.base == base)
            return &chip;
    return nullptr;
}

// Register offset 0..7 as an access through the port bus reaches it, for a
// chip that is direct (else an access goes through the bus).
std::uint8_t uart8250_read(Uart8250& chip, int offset);
void uart8250_write(Uart8250& chip, int offset, std::uint8_t value);

// The IRQ the card is jumpered to (4 or 3 as a PC's COM ports have them).
void uart8250_set_irq(Uart8250& chip, int irq);

// The chip connects to its COM port's wire anew at its next access.
void uart8250_forget_wire(Uart8250& chip);

// Drives the IRQ line from IER and the pending sources (only while OUT2 is
// set), as the registers hold them now.
void uart8250_update_irq(Uart8250& chip);
// IIR as a read shows it: the highest-priority source both pending and
// enabled.
std::uint8_t uart8250_iir(const Uart8250& chip);

// Moves what the wire has for the chip: the next received byte into an
// empty RBR, a held THR byte into a wire with room, modem status lines.
void uart8250_sync(Uart8250& chip);
// The same for every chip already connected to its wire whose wire may
// have changed since its last look; runs after every host wait.
void uart8250_sync_all();
// A sync of all may find news: a host wait came since the last one, or a
// chip is on a watched wire.
bool uart8250_sync_due();

// Power-on state of the four chips, their ports registered.
void uart8250_install();
