#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/ports.h"
#include "platform/platform.h"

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

// A later range covers an earlier one where they overlap; new handlers of
// a range, set while a trace runs, answer on the ports it owns after the
// trace too; the ports of a range that goes return to the one below.
TEST_F(PortBusTest, OverlappingRangesNewHandlersAndTheTrace)
{
    auto answer = [](std::uint8_t value) { return [value](std::uint16_t) { return value; }; };
    auto ignore = [](std::uint16_t, std::uint8_t) {};
    PortHandle low(0x300, 4, answer(1), ignore);
    {
        PortHandle high(0x302, 4, answer(2), ignore);
        EXPECT_EQ(port_in(0x301), 1);
        EXPECT_EQ(port_in(0x302), 2);
        EXPECT_EQ(port_in(0x305), 2);
        std::string trace;
        port_trace(&trace);
        low.set_handlers(answer(3), ignore);
        EXPECT_EQ(port_in(0x301), 3);
        EXPECT_EQ(port_in(0x302), 2);
        port_trace(nullptr);
        EXPECT_EQ(trace, "in 301 -> 03\nin 302 -> 02\n");
        EXPECT_EQ(port_in(0x300), 3);
        EXPECT_EQ(port_in(0x303), 2);
    }
    EXPECT_EQ(port_in(0x303), 3);
    EXPECT_EQ(port_in(0x304), 0xFF);
}

// The cards decode ten address bits: a port and the same port 400h higher
// are one.
TEST_F(PortBusTest, TenAddressBitsAreDecoded)
{
    std::string written;
    PortHandle handle(0x310, 2, [](std::uint16_t port) { return static_cast<std::uint8_t>(port >> 8); },
                      [&](std::uint16_t port, std::uint8_t value) { written += std::to_string(port) + "=" + std::to_string(value) + " "; });
    EXPECT_EQ(port_in(0x311), 0x03);
    EXPECT_EQ(port_in(0x1711), 0x17); // the handler is given the port as addressed
    EXPECT_EQ(port_in(0x1712), 0xFF);
    port_out(0x0B10, 5);
    EXPECT_EQ(written, "2832=5 ");
}

// A range that asks hears after every change whether it alone answers all
// its ports untraced: a later range over one of them or a trace makes it
// not alone until that range goes or the trace stops.
TEST_F(PortBusTest, ARangeHearsWhetherItAnswersAlone)
{
    auto answer = [](std::uint16_t) { return std::uint8_t {1}; };
    auto ignore = [](std::uint16_t, std::uint8_t) {};
    std::vector<bool> heard;
    PortHandle device(0x300, 8, answer, ignore, [&heard](bool alone) { heard.push_back(alone); });
    {
        PortHandle elsewhere(0x308, 8, answer, ignore);
        PortHandle over(0x707, 1, answer, ignore); // 307h as decoded
        std::string trace;
        port_trace(&trace);
        port_trace(nullptr);
    }
    PortHandle below(0x2F8, 8, answer, ignore); // later, but covers none of its ports
    EXPECT_EQ(heard, (std::vector<bool> {true, true, false, false, false, true, true, true}));
}

} // namespace
