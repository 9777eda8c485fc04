#include <gtest/gtest.h>

#include <string>

#include "platform/ports.h"
#include "platform/program.h"

namespace {

class PortBusTest : public ::testing::Test {
protected:
    void SetUp() override { platform_reset(); }
};

TEST_F(PortBusTest, EmptyPortReadsFF)
{
    EXPECT_EQ(port_in(0x300), 0xFF);
    port_out(0x300, 0x12); // lost, no crash
    EXPECT_EQ(port_in(0x300), 0xFF);
}

TEST_F(PortBusTest, RangeAnswersWhileTheHandleLives)
{
    std::string written;
    {
        PortHandle handle(0x300, 4, [](std::uint16_t port) { return static_cast<std::uint8_t>(port & 0xFF); },
                          [&](std::uint16_t port, std::uint8_t value) { written += std::to_string(port) + "=" + std::to_string(value); });
        EXPECT_EQ(port_in(0x303), 0x03);
        EXPECT_EQ(port_in(0x304), 0xFF);
        port_out(0x301, 7);
    }
    EXPECT_EQ(written, "769=7");
    EXPECT_EQ(port_in(0x303), 0xFF);
}

} // namespace
