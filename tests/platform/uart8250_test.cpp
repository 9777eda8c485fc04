#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/host/com_wires.h"
#include "platform/dos/interrupts.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/ports.h"
#include "platform/platform.h"
#include "platform/machine/uart8250.h"
#include "platform/host/wire.h"
#include "tests/support/memory_wire.h"

namespace {

constexpr std::uint16_t com1 = 0x3F8;
constexpr std::uint16_t rbr = com1, ier = com1 + 1, iir = com1 + 2, lcr = com1 + 3, mcr = com1 + 4,
                        lsr = com1 + 5, msr = com1 + 6, scr = com1 + 7;

class UartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_reset();
        disable_interrupts();
        wire = &attach_memory_wire(1);
    }
    void TearDown() override { enable_interrupts(); }

    static bool irq4_requested()
    {
        port_out(0x20, 0x0A); // OCW3: read IRR
        return (port_in(0x20) & 0x10) != 0;
    }

    MemoryWire* wire = nullptr;
};

// IIR and the IRQ line from the enabled and pending sources, by priority.
TEST(UartIrqTable, IdentificationAndLineFollowEnablesPendingAndOut2)
{
    struct Case {
        const char* name;
        std::uint8_t ier;
        std::uint8_t pending; // as IER bits
        std::uint8_t mcr;
        std::uint8_t want_iir;
        bool want_line;
    };
    const Case cases[] = {
        {"nothing enabled", 0x00, 0x0F, 0x08, 0x01, false},
        {"all pending, line status wins", 0x0F, 0x0F, 0x08, 0x06, true},
        {"received data over THRE", 0x0F, 0x0B, 0x08, 0x04, true},
        {"THRE over modem status", 0x0F, 0x0A, 0x08, 0x02, true},
        {"modem status last", 0x0F, 0x08, 0x08, 0x00, true},
        {"data ready but not enabled", 0x0E, 0x01, 0x08, 0x01, false},
        {"THRE enabled, none pending", 0x02, 0x00, 0x08, 0x01, false},
        {"pending without OUT2", 0x01, 0x01, 0x03, 0x04, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Uart8250 chip;
        uart8250_set_irq(chip, 4);
        chip.ier = c.ier;
        chip.pending = c.pending;
        chip.mcr = c.mcr;
        uart8250_update_irq(chip);
        EXPECT_EQ(uart8250_iir(chip), c.want_iir);
        EXPECT_EQ(chip.irq_line, c.want_line);
    }
}

TEST_F(UartTest, DivisorLatchSharesOffsetsZeroAndOne)
{
    port_out(ier, 0x05);
    port_out(lcr, 0x83);
    port_out(rbr, 0x0C);
    port_out(ier, 0x00);
    EXPECT_EQ(port_in(rbr), 0x0C);
    EXPECT_EQ(port_in(ier), 0x00);
    port_out(lcr, 0x03);
    EXPECT_EQ(port_in(ier), 0x05); // IER untouched by the latch writes
    EXPECT_EQ(port_in(lcr), 0x03);
    EXPECT_EQ(uart_chips[0].divisor, 0x000C);
    port_out(scr, 0x5A);
    EXPECT_EQ(port_in(scr), 0x5A);

    // DLAB stays in force when the chip connects to a new wire: the byte
    // written at offset 0 is the divisor's, and nothing is sent.
    port_out(lcr, 0x83);
    MemoryWire& other = attach_memory_wire(1);
    port_out(rbr, 0x30);
    EXPECT_EQ(port_in(rbr), 0x30);
    port_out(lcr, 0x03);
    EXPECT_EQ(uart_chips[0].divisor, 0x0030);
    EXPECT_EQ(other.sent, "");
    port_out(rbr, 'x');
    EXPECT_EQ(other.sent, "x");
}

TEST_F(UartTest, ReceiverHoldsOneByteAndTheRestWaitInTheWire)
{
    EXPECT_EQ(port_in(lsr) & 0x01, 0);
    wire->to_door = "abc";
    EXPECT_EQ(port_in(lsr) & 0x03, 0x01); // DR, no overrun
    EXPECT_EQ(wire->to_door, "bc");
    EXPECT_EQ(port_in(rbr), 'a');
    EXPECT_EQ(port_in(rbr), 'b');
    EXPECT_EQ(port_in(rbr), 'c');
    EXPECT_EQ(port_in(lsr) & 0x03, 0x00);
}

TEST_F(UartTest, TransmitterEmptyInterruptSemantics)
{
    port_out(mcr, 0x0B);
    EXPECT_EQ(port_in(lsr) & 0x60, 0x60);
    port_out(ier, 0x02); // enabling ETBEI with THR empty raises it at once
    EXPECT_EQ(port_in(iir), 0x02);
    EXPECT_EQ(port_in(iir), 0x01); // reading IIR acknowledged it
    port_out(ier, 0x00);
    port_out(ier, 0x02); // the driver's pulse raises it again
    EXPECT_EQ(port_in(iir), 0x02);
    port_out(rbr, 'x');
    EXPECT_EQ(wire->sent, "x");
    EXPECT_EQ(port_in(iir), 0x02); // the byte left, THR is empty again
    port_out(rbr, 'y');
    port_out(ier, 0x00);
    EXPECT_EQ(port_in(iir), 0x01);
    EXPECT_EQ(wire->sent, "xy");
}

TEST_F(UartTest, ModemStatusFollowsTheWireWithDeltas)
{
    EXPECT_EQ(port_in(msr), 0xB0); // CTS, DSR, DCD, no change yet
    wire->carrier = false;
    EXPECT_EQ(port_in(msr), 0x1A); // CTS; DDSR and DDCD
    EXPECT_EQ(port_in(msr), 0x10); // reading cleared the deltas
    wire->clear_to_send = false;
    port_out(ier, 0x08);
    port_out(mcr, 0x08);
    EXPECT_EQ(port_in(iir), 0x00);
    EXPECT_TRUE(irq4_requested());
    EXPECT_EQ(port_in(msr), 0x01); // DCTS
    EXPECT_EQ(port_in(iir), 0x01);
    EXPECT_FALSE(irq4_requested());
}

TEST_F(UartTest, Out2GatesTheInterruptLine)
{
    wire->to_door = "z";
    port_out(ier, 0x01);
    port_out(mcr, 0x03);
    EXPECT_EQ(port_in(iir), 0x04);
    EXPECT_FALSE(irq4_requested());
    port_out(mcr, 0x0B);
    EXPECT_TRUE(irq4_requested());
    port_in(rbr);
    EXPECT_FALSE(irq4_requested());
}

TEST_F(UartTest, LoopBackOverrunGivesLineStatusInterrupt)
{
    port_out(mcr, 0x1B);
    EXPECT_EQ(port_in(msr) & 0xF0, 0xB0); // RTS->CTS, DTR->DSR, OUT2->DCD
    port_out(ier, 0x05);
    port_out(rbr, '1');
    EXPECT_EQ(port_in(iir), 0x04);
    port_out(rbr, '2');
    EXPECT_EQ(port_in(iir), 0x06);
    EXPECT_EQ(port_in(lsr) & 0x03, 0x03); // DR and OE; reading clears OE
    EXPECT_EQ(port_in(iir), 0x04);
    EXPECT_EQ(port_in(rbr), '2');
    EXPECT_EQ(wire->sent, ""); // nothing reached the line
}

TEST_F(UartTest, FifoControlWritesAreIgnored)
{
    port_out(iir, 0xC7);
    EXPECT_EQ(port_in(iir), 0x01);
}

TEST_F(UartTest, ReceiveInterruptsReachTheInstalledVector)
{
    std::string received;
    set_vector(0x0C, [&](Registers&) {
        while ((port_in(iir) & 0x01) == 0)
            received += static_cast<char>(port_in(rbr));
        port_out(0x20, 0x20);
    });
    port_out(ier, 0x01);
    port_out(mcr, 0x0B);
    port_out(0x21, port_in(0x21) & ~0x10);
    wire->to_door = "hello";
    port_in(scr);
    EXPECT_EQ(received, ""); // interrupts still disabled
    enable_interrupts();
    EXPECT_EQ(received, "hello");
    wire->to_door = "!";
    port_in(scr); // any port access delivers
    EXPECT_EQ(received, "hello!");
}

TEST_F(UartTest, WireOpensOnlyAtTheFirstAccessToItsChip)
{
    setenv("DOORPC_COM2", "none", 1);
    platform_reset();
    port_in(0x3FD);
    EXPECT_EQ(com_wire_if_open(2), nullptr);
    EXPECT_EQ(port_in(0x2FE) & 0x80, 0); // no carrier on `none`
    EXPECT_NE(com_wire_if_open(2), nullptr);
    unsetenv("DOORPC_COM2");
}

} // namespace
