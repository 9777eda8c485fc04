#include <string>

#include "platform/host/com_wires.h"
#include "platform/machine/ports.h"
#include "platform/dos/screen.h"
#include "serial_fixture.h"
#include "tests/support/memory_wire.h"

namespace {

class SerialLayerUartTest : public SerialTest {
protected:
    void SetUp() override
    {
        SerialTest::SetUp();
        for (int com = 1; com <= 4; ++com)
            attach_memory_wire(com);
        caller = &attach_memory_wire(1);
    }

    void open_com1()
    {
        open_line(1);
        ASSERT_TRUE(serial_layer.line_ready);
        set_line_speed(19200);
    }

    MemoryWire* caller = nullptr;
};

TEST_F(SerialLayerUartTest, OpenRefusesPortsOutsideOneToFour)
{
    for (std::uint8_t port : {0, 5}) {
        open_line(port);
        EXPECT_FALSE(serial_layer.line_ready) << int(port);
    }
}

TEST_F(SerialLayerUartTest, OpenClosesEveryOtherPortFirst)
{
    ASSERT_TRUE(uart_open(3, 0x3E8, 4, 16, 16));
    open_com1();
    EXPECT_FALSE(uart_port(3)->open);
    EXPECT_TRUE(uart_port(1)->open);
    EXPECT_EQ(uart_port(1)->in_size, 2048);
    // 19200: divisor 6.
    port_out(0x3FB, 0x83);
    EXPECT_EQ(port_in(0x3F8), 6);
    port_out(0x3FB, 0x03);
}

TEST_F(SerialLayerUartTest, FullReceiveRingCountsAsWaiting)
{
    open_com1();
    std::string burst(2049, 'a');
    burst[2047] = 'y';
    burst[2048] = 'z';
    caller->to_door = burst;
    enable_interrupts();
    EXPECT_TRUE(char_waiting());
    EXPECT_EQ(uart_free_space(1, 'I'), 0);

    std::uint8_t byte = 0;
    receive_char(byte);
    EXPECT_EQ(byte, 'a');
    caller->to_door += "!";
    enable_interrupts();
    std::string rest;
    while (char_waiting()) {
        receive_char(byte);
        rest += static_cast<char>(byte);
        enable_interrupts();
    }
    // Nothing lost: the 2049th byte waited on the line while the ring was full.
    EXPECT_EQ(rest, std::string(2046, 'a') + "yz!");
    receive_char(byte);
    EXPECT_EQ(byte, 0);
}

TEST_F(SerialLayerUartTest, SendQueuesWhenReadyAndDropsWhenCarrierGoesWhileWaiting)
{
    open_com1();
    // Ready at the first test: the carrier is not looked at.
    caller->carrier = false;
    send_char('A');
    EXPECT_EQ(caller->sent, "A");
    EXPECT_FALSE(carrier_present());

    // Not clear to send and no carrier: the wait ends, the byte is lost.
    caller->clear_to_send = false;
    EXPECT_EQ(send_char('B'), SendStatus::no_carrier);
    EXPECT_TRUE(uart_output_drained(1));
    EXPECT_EQ(caller->sent, "A");

    caller->carrier = true;
    caller->clear_to_send = true;
    EXPECT_TRUE(carrier_present());
    send_char('C');
    drain_output();
    purge_output();
    EXPECT_EQ(caller->sent, "AC");
}

// A line that never becomes ready with the carrier up gives up instead of
// hanging, and says why.
TEST_F(SerialLayerUartTest, StalledSendReportsWhy)
{
    open_com1();
    caller->clear_to_send = false;
    EXPECT_EQ(send_char('A'), SendStatus::stalled);
    EXPECT_EQ(serial_layer.stall_reason, "Output to COM1 stalled: the line is not ready to send.");
    EXPECT_EQ(caller->sent, "");
}

TEST_F(SerialLayerUartTest, StalledDrainReportsWhyAndFlushes)
{
    // COM1 set to IRQ 3: the chip's IRQ 4 never reaches the handler.
    serial_layer.port_table_irq[0] = 3;
    open_com1();
    EXPECT_EQ(send_char('A'), SendStatus::sent);
    EXPECT_FALSE(drain_output());
    EXPECT_EQ(serial_layer.stall_reason, "Output to COM1 stalled: no transmit interrupt on IRQ 3 (PORT1, DOOR.CTL).");
    EXPECT_EQ(uart_free_space(1, 'O'), 2048);
    close_line(1);
    EXPECT_FALSE(uart_port(1)->open);
}

} // namespace
