#include <cstring>
#include <string>

#include "platform/machine/memory.h"
#include "serial/fossil.h"
#include "serial_fixture.h"

namespace {

constexpr std::uint16_t ident_segment = 0xC800;
constexpr std::uint16_t ident_offset = 0x0100;

class FossilTest : public SerialTest {
protected:
    // A FOSSIL that answers 04h with its signature, reports the status in
    // status_ah/status_al, receives `received`, and points its information
    // block at `ident` (written to conventional memory as given).
    void install_fossil(const std::string& ident = "Test FOSSIL")
    {
        std::memcpy(real_memory(ident_segment, ident_offset), ident.data(), ident.size());
        record_int14([this](Registers& regs) {
            switch (regs.ah()) {
            case 0x03:
                regs.set_ah(status_ah);
                regs.set_al(status_al);
                break;
            case 0x02:
                regs.set_al(received);
                break;
            case 0x04:
                regs.ax = init_answer;
                break;
            case 0x1B: {
                auto* block = static_cast<std::uint8_t*>(regs.far_pointer);
                block[4] = ident_offset & 0xFF;
                block[5] = ident_offset >> 8;
                block[6] = ident_segment & 0xFF;
                block[7] = ident_segment >> 8;
                break;
            }
            }
        });
    }

    void clear_ident_memory() { std::memset(real_memory(ident_segment, ident_offset), 0, 300); }

    void TearDown() override
    {
        clear_ident_memory();
        SerialTest::TearDown();
    }

    std::uint8_t status_ah = 0x00;
    std::uint8_t status_al = 0x80;
    std::uint8_t received = 0;
    std::uint16_t init_answer = fossil_signature;
    Text info;
};

TEST_F(FossilTest, IdentificationAsksPortZeroAndCutsAt62Bytes)
{
    // 70 bytes and no zero byte within the first 62.
    install_fossil(std::string(70, 'X'));
    select_fossil_driver(info);
    EXPECT_EQ(serial_layer.driver_kind, driver_fossil);
    EXPECT_EQ(info.str(), std::string(62, 'X'));
    ASSERT_EQ(int14_calls.size(), 1u);
    EXPECT_EQ(int14_calls[0].ah, 0x1B);
    EXPECT_EQ(int14_calls[0].cx, 0x13);
    EXPECT_EQ(int14_calls[0].dx, 0);
    EXPECT_FALSE(serial_layer.bnu_fossil);
}

TEST_F(FossilTest, IdentificationStopsAtZeroByte)
{
    install_fossil(std::string("X00 FOSSIL\0trailing", 19));
    select_fossil_driver(info);
    EXPECT_EQ(info.str(), "X00 FOSSIL");
}

TEST_F(FossilTest, BnuInAnyLetterCaseSelectsTheBnuTable)
{
    for (const char* ident : {"BNU 1.70", "bnu fossil", "The Bnu driver"}) {
        SCOPED_TRACE(ident);
        serial_layer_start();
        clear_ident_memory();
        install_fossil(ident);
        select_fossil_driver(info);
        EXPECT_TRUE(serial_layer.bnu_fossil);
    }
}

TEST_F(FossilTest, SpeedCodesOfBothTables)
{
    struct Case {
        std::int32_t rate;
        std::uint8_t standard_al;
        std::uint8_t bnu_al;
        bool bnu_mark;
    };
    const Case cases[] = {
        {300, 0x43, 0x43, false},     {600, 0x63, 0x63, false},     {1200, 0x83, 0x83, false},
        {2400, 0xA3, 0xA3, false},    {4800, 0xC3, 0xC3, false},    {9600, 0xE3, 0xE3, false},
        {0, 0x03, 0x03, false},       {110, 0x03, 0x03, false},     {-1, 0x03, 0x03, false},
        {9601, 0x03, 0x03, false},    {14400, 0x03, 0x03, false},   {19200, 0x03, 0x03, false},
        {19201, 0x23, 0x23, false},   {38400, 0x23, 0x23, false},   {38401, 0x43, 0x63, true},
        {57600, 0x43, 0x63, true},    {57601, 0x63, 0x83, true},    {76800, 0x63, 0x83, true},
        {76801, 0x83, 0x83, true},    {115200, 0x83, 0x83, true},
    };
    install_fossil();
    select_fossil_driver(info);
    open_line(2);
    for (bool bnu : {false, true}) {
        serial_layer.bnu_fossil = bnu;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "rate " << c.rate << (bnu ? " BNU" : " standard"));
            int14_calls.clear();
            set_line_speed(c.rate);
            ASSERT_EQ(int14_calls.size(), 1u);
            const Int14Call& call = int14_calls[0];
            EXPECT_EQ(call.ah, 0x00);
            EXPECT_EQ(call.al, bnu ? c.bnu_al : c.standard_al);
            EXPECT_EQ(call.dx, 1);
            std::uint16_t mark = bnu && c.bnu_mark ? fossil_bnu_mark : 0;
            EXPECT_EQ(call.bx, mark);
            EXPECT_EQ(call.cx, mark);
        }
    }
}

TEST_F(FossilTest, OpenDeinitialisesThenInitialisesTheComPortMinusOne)
{
    install_fossil();
    select_fossil_driver(info);
    int14_calls.clear();
    open_line(3);
    EXPECT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x05, 0x04}));
    for (const Int14Call& call : int14_calls)
        EXPECT_EQ(call.dx, 2);
    EXPECT_EQ(int14_calls[1].bx, 0);
    EXPECT_TRUE(serial_layer.line_ready);
    EXPECT_EQ(serial_layer.line_port, 3);

    // close_line acts on the port opened last, whatever its argument.
    int14_calls.clear();
    close_line(1);
    ASSERT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x05}));
    EXPECT_EQ(int14_calls[0].dx, 2);
}

TEST_F(FossilTest, OpenFailsWithoutTheSignature)
{
    for (std::uint16_t answer : {0x0000, 0x1955, 0x5419}) {
        init_answer = answer;
        install_fossil();
        select_fossil_driver(info);
        open_line(1);
        EXPECT_FALSE(serial_layer.line_ready) << std::hex << answer;
    }
}

TEST_F(FossilTest, OpenFailsWithNoFossilResident)
{
    set_vector(0x14, nullptr);
    select_fossil_driver(info);
    open_line(1);
    EXPECT_FALSE(serial_layer.line_ready);
    EXPECT_EQ(info.str(), "");
}

TEST_F(FossilTest, ExternalFossilIsOnlyPurgedDrainedAndLeftAsFound)
{
    serial_layer.fossil_external = true;
    install_fossil();
    select_fossil_driver(info);
    int14_calls.clear();
    open_line(2);
    set_line_speed(2400);
    EXPECT_TRUE(serial_layer.line_ready);
    EXPECT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x09, 0x0A}));

    int14_calls.clear();
    EXPECT_TRUE(drain_output());
    close_line(2);
    EXPECT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x08}));
}

TEST_F(FossilTest, SendReceiveCarrierAndPurge)
{
    install_fossil();
    select_fossil_driver(info);
    open_line(1);

    // Transmit with wait, no carrier test even without carrier.
    status_al = 0x00;
    int14_calls.clear();
    send_char('A');
    ASSERT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x01}));
    EXPECT_EQ(int14_calls[0].al, 'A');
    EXPECT_FALSE(carrier_present());
    status_al = 0x80;
    EXPECT_TRUE(carrier_present());

    // Nothing waiting: 0 and no receive call.
    int14_calls.clear();
    std::uint8_t byte = 0xEE;
    received = 'z';
    EXPECT_FALSE(char_waiting());
    receive_char(byte);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x03, 0x03}));

    status_ah = 0x01;
    EXPECT_TRUE(char_waiting());
    receive_char(byte);
    EXPECT_EQ(byte, 'z');

    int14_calls.clear();
    purge_output();
    drain_output();
    EXPECT_EQ(int14_functions(), (std::vector<std::uint8_t>{0x09, 0x08}));
}

} // namespace
