// The internal UART driver: 8250/16450 UARTs on COM1..COM4 run by the kit's
// own interrupt handler, which moves bytes between each UART and a receive
// ring and a transmit ring.  Each port's base address and IRQ are given
// when it is opened.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dos/interrupts.h"

struct Uart8250;

constexpr std::uint8_t uart_port_count = 4;

// UartPort flags
constexpr std::uint8_t uart_in_empty = 0x01;
constexpr std::uint8_t uart_in_full = 0x02;
constexpr std::uint8_t uart_out_empty = 0x04;
constexpr std::uint8_t uart_out_full = 0x08;

// Register offsets from the base address
constexpr std::uint16_t uart_rbr = 0; // receive buffer / transmit holding; divisor low with DLAB
constexpr std::uint16_t uart_ier = 1; // interrupt enable; divisor high with DLAB
constexpr std::uint16_t uart_iir = 2; // interrupt identification (read), FIFO control (write)
constexpr std::uint16_t uart_lcr = 3;
constexpr std::uint16_t uart_mcr = 4;
constexpr std::uint16_t uart_lsr = 5;
constexpr std::uint16_t uart_msr = 6;

constexpr std::uint8_t msr_cts = 0x10;
constexpr std::uint8_t msr_dcd = 0x80;
constexpr std::uint8_t lsr_thre = 0x20;

// A ring wait gives up when the transmit ring has not moved for this long
// (no transmit interrupt: a wrong IRQ, or a peer that stopped reading).
constexpr long long uart_stall_limit_ms = 3000;

// Both rings use pre-increment indices: head is the slot last written, tail
// the slot last read; head = tail is empty or full, as the flags say.
struct UartPort {
    bool open = false;
    std::uint16_t base = 0; // the base address and IRQ given at open
    std::uint8_t irq = 0;
    Uart8250* chip = nullptr; // the machine's chip at base, if one is there
    std::unique_ptr<std::uint8_t[]> in_ring;
    std::uint16_t in_size = 0;
    std::uint16_t in_head = 0;
    std::uint16_t in_tail = 0;
    std::unique_ptr<std::uint8_t[]> out_ring;
    std::uint16_t out_size = 0;
    std::uint16_t out_head = 0;
    std::uint16_t out_tail = 0;
    std::uint8_t flags = uart_in_empty | uart_out_empty;
};

// The record of COM number 1..4; nullptr for any other number.
UartPort* uart_port(std::uint8_t port);
// The record of an open COM port; nullptr for a closed port or any other number.
const UartPort* uart_open_port(std::uint8_t port);

// Unit start: all four ports closed, their rings released.
void uart_driver_start();

// Opens COM port 1..4 with its UART at base on irq.  False for a port
// outside 1..4, an open port, an IRQ above 15, or rings that cannot be had;
// nothing is changed then.
bool uart_open(std::uint8_t port, std::uint16_t base, std::uint8_t irq, std::uint16_t in_size, std::uint16_t out_size);
void uart_set_line(std::uint8_t port, std::int32_t rate, std::uint8_t data_bits, char parity, std::uint8_t stop_bits);
// Waits while the transmit ring is full.  False when the ring stalled: the
// byte is dropped and the transmit ring flushed.  A port that is not open
// drops the byte.
bool uart_write(std::uint8_t port, std::uint8_t byte);
// The next received byte, 0 when the receive ring is empty.
std::uint8_t uart_read(std::uint8_t port);
// Free slots of ring "I" (receive) or "O" (transmit); 0 for another letter.
std::uint16_t uart_free_space(std::uint8_t port, char ring);
// Empties ring "I", "O" or both ("B").
void uart_purge(std::uint8_t port, char ring);
// Waits until the transmit ring is empty and the transmit interrupt off.
// False when the ring stalled: it is flushed and the interrupt turned off.
bool uart_output_drained(std::uint8_t port);
void uart_close(std::uint8_t port);
void uart_close_all();
// The interrupt handler installed on the vectors of the open ports' IRQs.
void uart_interrupt(Registers& regs);

// Modem status and line status registers of the UART at base, open or not.
std::uint8_t uart_modem_status(std::uint16_t base);
std::uint8_t uart_line_status(std::uint16_t base);

// 115200 / rate rounded half away from zero, the rate clamped to 300..115200.
std::uint16_t uart_divisor(std::int32_t rate);

