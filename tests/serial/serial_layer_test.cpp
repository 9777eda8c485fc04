#include <sstream>
#include <string>

#include "platform/host/com_wires.h"
#include "platform/machine/int14.h"
#include "platform/machine/ports.h"
#include "serial_fixture.h"
#include "tests/support/memory_wire.h"

namespace {

class SerialLayerTest : public SerialTest {
protected:
    // What an earlier run may have left (a BNU FOSSIL chosen, small rings,
    // its line on COM2), then the serial units started again as at program
    // start.
    void start_after_an_earlier_run()
    {
        serial_layer.driver_kind = driver_fossil;
        serial_layer.bnu_fossil = true;
        serial_layer.line_port = 2;
        serial_layer.uart_in_buffer_size = 16;
        serial_layer.uart_out_buffer_size = 16;
        SetUp();
    }
};

TEST_F(SerialLayerTest, AfterStartUpOpenLineOpensEachPortAtItsStandardBaseAndIrq)
{
    start_after_an_earlier_run();
    record_int14(nullptr);
    attach_memory_wire(1);
    EXPECT_FALSE(serial_layer.line_ready);
    EXPECT_TRUE(carrier_present()); // the line is COM1 until one is opened: its carrier

    // COM1 at 3F8h on IRQ 4, every other port on its standard base and IRQ,
    // by the internal UART driver with 2048-byte rings; no INT 14h call.
    struct Case {
        std::uint8_t port;
        std::uint16_t base;
        std::uint8_t irq;
    };
    const Case cases[] = {{1, 0x3F8, 4}, {2, 0x2F8, 3}, {3, 0x3E8, 4}, {4, 0x2E8, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "COM" << int(c.port));
        std::string trace;
        port_trace(&trace);
        open_line(c.port);
        port_trace(nullptr);
        EXPECT_TRUE(serial_layer.line_ready);
        // Writes reach only this UART and the first controller's mask.
        bool dtr_rts_out2 = false;
        std::istringstream lines(trace);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("out "))
                continue;
            std::size_t value_at = 0;
            const unsigned port = std::stoul(line.substr(4), &value_at, 16);
            const unsigned value = std::stoul(line.substr(4 + value_at), nullptr, 16);
            if (port == 0x21) {
                EXPECT_EQ(value & (1u << c.irq), 0u) << line; // the IRQ unmasked
            } else {
                EXPECT_TRUE(port >= c.base && port < c.base + 8u) << line;
            }
            dtr_rts_out2 = dtr_rts_out2 || (port == c.base + 4u && value == 0x0B);
        }
        EXPECT_TRUE(dtr_rts_out2) << trace;
        const InterruptVector installed = get_vector(static_cast<std::uint8_t>(0x08 + c.irq));
        auto* handler = installed.target<void (*)(Registers&)>();
        EXPECT_TRUE(handler && *handler == uart_interrupt);
        EXPECT_EQ(uart_free_space(c.port, 'I'), 2048);
        EXPECT_EQ(uart_free_space(c.port, 'O'), 2048);
        close_line(c.port);
    }
    EXPECT_TRUE(int14_calls.empty());
}

TEST_F(SerialLayerTest, AfterStartUpAFossilWithoutBnuGetsTheStandardRateCodes)
{
    start_after_an_earlier_run();
    record_int14(nullptr);
    Text info;
    select_fossil_driver(info); // its identification names no BNU
    open_line(1);
    int14_calls.clear();
    set_line_speed(57600);
    ASSERT_EQ(int14_calls.size(), 1u);
    EXPECT_EQ(int14_calls[0].ah, 0x00);
    EXPECT_EQ(int14_calls[0].al, 0x43); // a BNU driver's code would be 63h
    EXPECT_EQ(int14_calls[0].bx, 0);    // and no BNU mark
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
