#include "platform/int14.h"
#include "platform/ports.h"
#include "serial_fixture.h"

namespace {

using SerialLayerTest = SerialTest;

TEST_F(SerialLayerTest, StartsWithTheInternalDriverAndEmptyDefaults)
{
    serial_layer.driver_kind = driver_fossil;
    serial_layer.bnu_fossil = true;
    serial_layer_start();
    EXPECT_EQ(serial_layer.driver_kind, driver_uart);
    EXPECT_EQ(serial_layer.line_port, 1);
    EXPECT_FALSE(serial_layer.line_ready);
    EXPECT_FALSE(serial_layer.bnu_fossil);
    EXPECT_EQ(serial_layer.uart_in_buffer_size, 2048);
    EXPECT_EQ(serial_layer.uart_out_buffer_size, 2048);
    EXPECT_EQ(serial_layer.port_table_base, (std::array<std::uint16_t, 4>{}));

    std::array<std::uint16_t, 4> base;
    std::array<std::uint8_t, 4> irq;
    get_default_ports(base, irq);
    EXPECT_EQ(base, (std::array<std::uint16_t, 4>{0x3F8, 0x2F8, 0x3E8, 0x2E8}));
    EXPECT_EQ(irq, (std::array<std::uint8_t, 4>{4, 3, 4, 3}));
}

// Each driver's speed call reaches only that driver: INT 14h function 00h
// for a FOSSIL, 09h for a DigiBoard, nothing on INT 14h for the UART.
TEST_F(SerialLayerTest, OperationsGoToTheSelectedDriver)
{
    record_int14(nullptr);
    Text info;
    set_line_speed(2400);
    EXPECT_TRUE(int14_calls.empty());

    select_digi_driver(info);
    int14_calls.clear();
    set_line_speed(2400);
    EXPECT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x09}));

    select_fossil_driver(info);
    int14_calls.clear();
    set_line_speed(2400);
    EXPECT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x00}));

    select_uart_driver();
    int14_calls.clear();
    set_line_speed(2400);
    EXPECT_TRUE(int14_calls.empty());
}

} // namespace

namespace {

// The layer against the virtual PC's own resident drivers on a memory wire.
class ResidentDriverTest : public SerialTest {
protected:
    void exchange_a_byte_each_way()
    {
        MemoryWire& caller = attach_memory_wire(2);
        open_line(2);
        ASSERT_TRUE(serial_layer.line_ready);
        set_line_speed(38400);
        EXPECT_TRUE(carrier_present());
        send_char('h');
        drain_output();
        EXPECT_EQ(caller.sent, "h");
        caller.to_door = "k";
        std::uint8_t byte = 0;
        for (int pass = 0; pass < 100 && !char_waiting(); ++pass)
            enable_interrupts();
        receive_char(byte);
        EXPECT_EQ(byte, 'k');
        caller.carrier = false;
        EXPECT_FALSE(carrier_present());
        close_line(2);
    }

    Text info;
};

TEST_F(ResidentDriverTest, Fossil)
{
    int14_fossil_install();
    select_fossil_driver(info);
    EXPECT_FALSE(info.empty());
    exchange_a_byte_each_way();
}

TEST_F(ResidentDriverTest, DigiBoard)
{
    int14_digi_install();
    select_digi_driver(info);
    EXPECT_FALSE(info.empty());
    exchange_a_byte_each_way();
}

} // namespace
