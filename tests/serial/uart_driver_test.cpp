#include <string>
#include <vector>

#include "platform/host/com_wires.h"
#include "platform/machine/ports.h"
#include "platform/machine/uart8250.h"
#include "serial_fixture.h"
#include "tests/support/memory_wire.h"

namespace {

void previous_handler(Registers&) {}

bool vector_is(std::uint8_t vector, void (*handler)(Registers&))
{
    InterruptVector installed = get_vector(vector);
    auto* target = installed.target<void (*)(Registers&)>();
    return target && *target == handler;
}

std::string lines(std::initializer_list<const char*> trace)
{
    std::string text;
    for (const char* line : trace)
        text += std::string(line) + "\n";
    return text;
}

class UartDriverTest : public SerialTest {
protected:
    void SetUp() override
    {
        SerialTest::SetUp();
        for (int com = 1; com <= 4; ++com)
            wires.push_back(&attach_memory_wire(com));
    }

    // COM n's UART at its usual base, on the IRQ irq gives.
    bool open_uart(std::uint8_t port, std::uint16_t in_size, std::uint16_t out_size)
    {
        std::size_t entry = static_cast<std::size_t>(port - 1);
        return uart_open(port, com_base[entry], irq[entry], in_size, out_size);
    }

    // Opens a port as the layer does: 2048-byte rings, 8N1 at 2400.
    void open_port(std::uint8_t port, std::uint16_t ring_size = 2048)
    {
        ASSERT_TRUE(open_uart(port, ring_size, ring_size));
        uart_set_line(port, 2400, 8, 'N', 1);
    }

    void start_trace()
    {
        trace.clear();
        port_trace(&trace);
    }

    MemoryWire& wire(int com) { return *wires[static_cast<std::size_t>(com - 1)]; }

    static constexpr std::array<std::uint16_t, 4> com_base {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    std::array<std::uint8_t, 4> irq {4, 3, 4, 3};
    std::vector<MemoryWire*> wires;
    std::string trace;
};

TEST_F(UartDriverTest, OpenProgramsUartVectorAndMask)
{
    set_vector(0x0C, previous_handler);
    start_trace();
    ASSERT_TRUE(open_uart(1, 2048, 2048));
    EXPECT_EQ(trace, lines({
        "in 3F9 -> 00",  // IER saved
        "out 3FA 00",    // FIFOs off
        "out 3F9 0D",    // received data, line status, modem status
        "in 3FE -> B0",
        "in 3FD -> 60",
        "in 3F8 -> 00",
        "in 3FA -> 01",
        "in 21 -> FF",   // IRQ 4 unmasked by read-modify-write
        "out 21 EF",
        "out 3FC 0B",    // DTR, RTS, OUT2
    }));
    EXPECT_TRUE(vector_is(0x0C, uart_interrupt));
    EXPECT_TRUE(uart_port(1)->open);
    EXPECT_TRUE(interrupts_enabled());
}

TEST_F(UartDriverTest, SetLineProgramsDivisorAndPurgesBothRings)
{
    ASSERT_TRUE(open_uart(1, 2048, 2048));
    start_trace();
    uart_set_line(1, 2400, 8, 'N', 1);
    EXPECT_EQ(trace, lines({
        "in 3FD -> 60",
        "in 3F8 -> 00",
        "out 3FB 03",    // 8N1
        "out 3FB 83",    // divisor latch
        "out 3F8 30",    // 48
        "out 3F9 00",
        "out 3FB 03",
        "in 3FE -> B0",
        "in 3FD -> 60",
        "in 3F8 -> 00",
        "in 3FA -> 01",
        "out 3FC 0B",
        // purge of the receive ring
        "in 3FE -> B0",
        "in 3FD -> 60",
        "in 3F8 -> 00",
        "in 3FA -> 01",
        // purge of the transmit ring
        "in 3FA -> 01",
        "in 3FE -> B0",
        "in 3FD -> 60",
        "out 20 20",     // end of interrupt
    }));
}

TEST_F(UartDriverTest, Divisors)
{
    struct Case {
        std::int32_t rate;
        std::uint16_t divisor;
    };
    const Case cases[] = {
        {110, 384},    {300, 384},   {0, 384},    {-9600, 384}, {2400, 48}, {9600, 12}, {14400, 8},
        {76800, 2},    {57600, 2},   {115200, 1}, {230400, 1},  {38400, 3}, {1200, 96}, {46080, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uart_divisor(c.rate), c.divisor) << "rate " << c.rate;
}

TEST_F(UartDriverTest, LineControlCodes)
{
    struct Case {
        std::uint8_t data_bits;
        char parity;
        std::uint8_t stop_bits;
        std::uint8_t lcr;
    };
    const Case cases[] = {
        {8, 'N', 1, 0x03}, {8, 'e', 1, 0x1B}, {8, 'E', 2, 0x1F}, {9, 'N', 1, 0x03}, {8, 'N', 0, 0x03},
        {7, 'o', 1, 0x0A}, {5, 'M', 2, 0x2C}, {6, 's', 1, 0x39}, {8, 'x', 1, 0x03}, {4, 'N', 3, 0x03},
    };
    ASSERT_TRUE(open_uart(1, 16, 16));
    for (const Case& c : cases) {
        uart_set_line(1, 9600, c.data_bits, c.parity, c.stop_bits);
        EXPECT_EQ(port_in(0x3FB), c.lcr) << int(c.data_bits) << c.parity << int(c.stop_bits);
        // The divisor survives: latch access and read back.
        port_out(0x3FB, 0x80 | c.lcr);
        EXPECT_EQ(port_in(0x3F8), 12);
        port_out(0x3FB, c.lcr);
    }
}

TEST_F(UartDriverTest, CloseRestoresIerAndVectorAndKeepsMaskAndModemControl)
{
    port_out(0x3F9, 0x05); // what another program left in IER
    set_vector(0x0C, previous_handler);
    open_port(1);
    start_trace();
    uart_close(1);
    EXPECT_EQ(trace, lines({
        "out 3F9 05",
        "in 3FE -> B0",
        "in 3FD -> 60",
        "in 3F8 -> 00",
        "in 3FA -> 01",
    }));
    EXPECT_TRUE(vector_is(0x0C, previous_handler));
    EXPECT_FALSE(uart_port(1)->open);
    EXPECT_FALSE(uart_port(1)->in_ring);
    EXPECT_EQ(port_in(0x21) & 0x10, 0);  // IRQ 4 still unmasked
    EXPECT_EQ(port_in(0x3FC), 0x0B);     // DTR stays up for the BBS

    // Closing again, or a port outside 1..4, touches nothing.
    start_trace();
    uart_close(1);
    uart_close(0);
    uart_close(5);
    EXPECT_EQ(trace, "");
}

TEST_F(UartDriverTest, OpenRefusals)
{
    EXPECT_FALSE(uart_open(0, 0x3F8, 4, 2048, 2048));
    EXPECT_FALSE(uart_open(5, 0x3F8, 4, 2048, 2048));
    ASSERT_TRUE(open_uart(1, 2048, 2048));
    start_trace();
    EXPECT_FALSE(open_uart(1, 2048, 2048));
    // A ring needs at least one slot.
    EXPECT_FALSE(open_uart(2, 0, 2048));
    // An IRQ no controller has.
    irq[2] = 16;
    EXPECT_FALSE(open_uart(3, 2048, 2048));
    EXPECT_EQ(trace, "");
}

TEST_F(UartDriverTest, Irq10IsOnTheSecondController)
{
    // A COM2 card jumpered to IRQ 10, and PORT2 2F8 10: only COM2 changes.
    uart8250_set_irq(uart_chips[1], 10);
    irq[1] = 10;
    set_vector(0x72, previous_handler);
    start_trace();
    ASSERT_TRUE(open_uart(2, 2048, 2048));
    EXPECT_NE(trace.find("in 21 -> FF\nout 21 FB\nin A1 -> FF\nout A1 FB\n"), std::string::npos) << trace;
    EXPECT_TRUE(vector_is(0x72, uart_interrupt));

    start_trace();
    uart_set_line(2, 2400, 8, 'N', 1);
    EXPECT_NE(trace.find("out 20 20\nout A0 20\n"), std::string::npos) << trace;

    // A received byte: the handler acknowledges both controllers.
    start_trace();
    wire(2).to_door = "A";
    enable_interrupts();
    EXPECT_EQ(trace, lines({
        "in 2FA -> 04",
        "in 2F8 -> 41",
        "in 2F9 -> 0D",  // transmit interrupt pulse
        "out 2F9 0D",
        "out 2F9 0D",
        "in 2FA -> 01",
        "out 20 20",
        "out A0 20",
    }));
    EXPECT_EQ(uart_read(2), 'A');

    uart_close(2);
    EXPECT_TRUE(vector_is(0x72, previous_handler));

    // COM1 keeps IRQ 4 and the first controller alone.
    start_trace();
    open_port(1);
    EXPECT_TRUE(vector_is(0x0C, uart_interrupt));
    EXPECT_EQ(trace.find("A0"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("A1"), std::string::npos) << trace;
}

// The base and IRQ given at open are the port's, whatever its number: COM1
// here runs the UART at 2F8h on IRQ 3, the second card.
// Untraced, each byte's interrupt ends at both controllers, so that the
// next one comes; a device over a command port hears the end instead.
TEST_F(UartDriverTest, EndOfInterruptReachesTheControllersOrTheDeviceOverTheirPort)
{
    uart8250_set_irq(uart_chips[1], 10);
    irq[1] = 10;
    open_port(2);
    for (char c : std::string("abc"))
        ASSERT_TRUE(uart_write(2, static_cast<std::uint8_t>(c)));
    EXPECT_EQ(wire(2).sent, "abc");
    EXPECT_EQ(pics[0].isr, 0);
    EXPECT_EQ(pics[1].isr, 0);

    std::string heard;
    {
        PortHandle command(0x20, 1, [](std::uint16_t) -> std::uint8_t { return 0; },
                           [&heard](std::uint16_t, std::uint8_t value) { heard += std::to_string(value) + " "; });
        ASSERT_TRUE(uart_write(2, 'd'));
    }
    EXPECT_EQ(wire(2).sent, "abcd");
    EXPECT_EQ(heard, "32 ");
    EXPECT_EQ(pics[0].isr, 0x04); // the cascade line stays in service
    EXPECT_EQ(pics[1].isr, 0);
}

TEST_F(UartDriverTest, APortRunsTheUartItIsOpenedAt)
{
    set_vector(0x0B, previous_handler);
    ASSERT_TRUE(uart_open(1, 0x2F8, 3, 16, 16));
    uart_set_line(1, 2400, 8, 'N', 1);
    EXPECT_TRUE(vector_is(0x0B, uart_interrupt));
    ASSERT_TRUE(uart_write(1, 'Z'));
    EXPECT_TRUE(uart_output_drained(1));
    EXPECT_EQ(wire(2).sent, "Z");
    EXPECT_EQ(wire(1).sent, "");
    wire(2).to_door = "y";
    enable_interrupts();
    EXPECT_EQ(uart_read(1), 'y');
    EXPECT_EQ(uart_modem_status(0x2F8) & msr_dcd, msr_dcd);
    uart_close(1);
    EXPECT_TRUE(vector_is(0x0B, previous_handler));
}

TEST_F(UartDriverTest, SharedIrqKeepsTheFirstSavedVector)
{
    set_vector(0x0C, previous_handler);
    open_port(1);
    open_port(3); // also IRQ 4
    uart_close(1);
    EXPECT_TRUE(vector_is(0x0C, uart_interrupt));
    wire(3).to_door = "x";
    enable_interrupts();
    EXPECT_EQ(uart_read(3), 'x');
    uart_close(3);
    EXPECT_TRUE(vector_is(0x0C, previous_handler));
}

TEST_F(UartDriverTest, HandlerSendsTheTransmitRingAndTurnsTheInterruptOff)
{
    open_port(1);
    start_trace();
    ASSERT_TRUE(uart_write(1, 'Z'));
    EXPECT_EQ(trace, lines({
        "in 3F9 -> 0D",
        "out 3F9 0F",    // transmit interrupt on: raised at once
        "in 3FA -> 02",
        "out 3F8 5A",
        "in 3FE -> B0",  // modem status step: ring empty, interrupt off
        "in 3F9 -> 0F",
        "out 3F9 0D",
        "in 3FA -> 01",
        "out 20 20",
    }));
    EXPECT_EQ(wire(1).sent, "Z");

    std::string text(5000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 7);
    port_trace(nullptr);
    for (char c : text)
        ASSERT_TRUE(uart_write(1, static_cast<std::uint8_t>(c)));
    EXPECT_TRUE(uart_output_drained(1));
    EXPECT_EQ(wire(1).sent, "Z" + text);
    EXPECT_EQ(uart_free_space(1, 'O'), 2048);
}

TEST_F(UartDriverTest, ReceiveRingFillsWrapsAndHoldsTheLineWhileFull)
{
    open_port(1, 8);
    // Wrap round a few times with short bursts.
    std::string got;
    for (int burst = 0; burst < 5; ++burst) {
        wire(1).to_door = "abcde";
        enable_interrupts();
        while (uart_free_space(1, 'I') < 8)
            got += static_cast<char>(uart_read(1));
    }
    EXPECT_EQ(got, "abcdeabcdeabcdeabcdeabcde");

    // Full: 8 held, RTS low and the rest left on the line; each read lets
    // one more in, and RTS is up again once there is room.
    wire(1).to_door = "0123456789";
    enable_interrupts();
    EXPECT_EQ(uart_free_space(1, 'I'), 0);
    EXPECT_EQ(uart_port(1)->flags & uart_in_full, uart_in_full);
    EXPECT_EQ(port_in(0x3FC), 0x09);
    EXPECT_EQ(uart_read(1), '0');
    EXPECT_EQ(uart_free_space(1, 'i'), 0);
    wire(1).to_door += "X";
    got.clear();
    while (uart_free_space(1, 'I') < 8) {
        got += static_cast<char>(uart_read(1));
        enable_interrupts();
    }
    EXPECT_EQ(got, "123456789X");
    EXPECT_EQ(port_in(0x3FC), 0x0B);

    // Empty: 0, indices left alone.
    std::uint16_t tail = uart_port(1)->in_tail;
    EXPECT_EQ(uart_read(1), 0);
    EXPECT_EQ(uart_port(1)->in_tail, tail);
    EXPECT_EQ(uart_free_space(1, 'I'), 8);

    // A purge or a close of a full ring leaves RTS up.
    wire(1).to_door = "0123456789";
    enable_interrupts();
    EXPECT_EQ(port_in(0x3FC), 0x09);
    uart_purge(1, 'I');
    EXPECT_EQ(port_in(0x3FC), 0x0B);
    wire(1).to_door = "0123456789";
    enable_interrupts();
    uart_close(1);
    EXPECT_EQ(port_in(0x3FC), 0x0B);
}

// A 16550 that keeps its FIFOs on reports C4h for received data and CCh
// for a character time-out; the handler serves them by the low bits.
TEST_F(UartDriverTest, HandlerServesFifoIdentificationValues)
{
    open_port(1, 16);
    std::string fifo = "FT";
    int iir_reads = 0;
    // Covers the chip's receive buffer and identification register.
    PortHandle rbr(0x3F8, 1, [&fifo](std::uint16_t) {
        std::uint8_t byte = static_cast<std::uint8_t>(fifo.front());
        fifo.erase(0, 1);
        return byte;
    }, [](std::uint16_t, std::uint8_t) {});
    PortHandle iir(0x3FA, 1, [&fifo, &iir_reads](std::uint16_t) -> std::uint8_t {
        // Gives up after a while, so that a handler that does not know
        // these values ends instead of spinning.
        if (++iir_reads > 50 || fifo.empty())
            return 0xC1;
        return fifo.size() == 2 ? 0xC4 : 0xCC;
    }, [](std::uint16_t, std::uint8_t) {});
    Registers regs;
    disable_interrupts();
    uart_interrupt(regs);
    enable_interrupts();
    EXPECT_EQ(uart_read(1), 'F');
    EXPECT_EQ(uart_read(1), 'T');
    EXPECT_LT(iir_reads, 50);
}

TEST_F(UartDriverTest, PurgeLetters)
{
    struct Case {
        char letter;
        bool in_emptied;
        bool out_emptied;
    };
    const Case cases[] = {
        {'I', true, false}, {'i', true, false}, {'O', false, true}, {'o', false, true},
        {'B', true, true},  {'b', true, true},  {'x', false, false},
    };
    // COM1 set to IRQ 3: its interrupts never come, so written bytes stay.
    irq[0] = 3;
    ASSERT_TRUE(open_uart(1, 16, 16));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        uart_purge(1, 'B');
        port_out(0x3F9, 0x0D);
        for (char byte : std::string("hello"))
            ASSERT_TRUE(uart_write(1, static_cast<std::uint8_t>(byte)));
        // Bytes placed straight in the receive ring, as the handler does.
        UartPort& p = *uart_port(1);
        p.in_head = 3;
        p.flags &= ~uart_in_empty;
        uart_purge(1, c.letter);
        EXPECT_EQ(uart_free_space(1, 'I'), c.in_emptied ? 16 : 13);
        EXPECT_EQ(uart_free_space(1, 'O'), c.out_emptied ? 16 : 11);
        if (c.in_emptied) {
            EXPECT_EQ(p.in_head + p.in_tail, 0);
        }
        if (c.out_emptied) {
            EXPECT_EQ(p.out_head + p.out_tail, 0);
        }
    }
    EXPECT_EQ(uart_free_space(1, 'x'), 0);
    EXPECT_TRUE(wire(1).sent.empty());
}

// With a wrong IRQ no transmit interrupt comes: the waits give up after
// the stall limit instead of freezing the door.
TEST_F(UartDriverTest, StalledTransmitRingGivesUp)
{
    irq[0] = 3;
    open_port(1, 4);
    for (char byte : std::string("abcd"))
        ASSERT_TRUE(uart_write(1, static_cast<std::uint8_t>(byte)));
    EXPECT_EQ(uart_free_space(1, 'O'), 0);
    EXPECT_FALSE(uart_write(1, 'e'));
    // Flushed, with the transmit interrupt off: a drain has nothing to wait for.
    EXPECT_EQ(uart_free_space(1, 'O'), 4);
    EXPECT_EQ(port_in(0x3F9) & 0x02, 0);
    EXPECT_TRUE(uart_output_drained(1));

    ASSERT_TRUE(uart_write(1, 'f'));
    EXPECT_FALSE(uart_output_drained(1));
    EXPECT_EQ(uart_free_space(1, 'O'), 4);
    EXPECT_TRUE(uart_output_drained(1));
    EXPECT_TRUE(wire(1).sent.empty());
}

} // namespace
