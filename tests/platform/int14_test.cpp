#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/com_wires.h"
#include "platform/dos/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/platform.h"
#include "tests/support/memory_wire.h"

namespace {

Registers call(std::uint8_t ah, std::uint8_t al = 0, std::uint16_t dx = 0)
{
    Registers regs;
    regs.set_ah(ah);
    regs.set_al(al);
    regs.dx = dx;
    intr(0x14, regs);
    return regs;
}

std::string text_at(std::uint16_t segment, std::uint16_t offset)
{
    return reinterpret_cast<const char*>(real_memory(segment, offset));
}

class FossilTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("DOORPC_INT14");
        unsetenv("DOORPC_FOSSIL_ID");
        platform_reset();
        wire = &attach_memory_wire(2);
    }
    MemoryWire* wire = nullptr;
};

TEST_F(FossilTest, InitialiseAnswersTheSignature)
{
    Registers r = call(0x04, 0, 1);
    EXPECT_EQ(r.ax, 0x1954);
    EXPECT_EQ(r.bl(), 0x1B);
    EXPECT_EQ(r.bh(), 5);
    EXPECT_NE(call(0x04, 0, 4).ax, 0x1954); // no fifth port
    setenv("DOORPC_COM3", "none", 1);
    EXPECT_NE(call(0x04, 0, 2).ax, 0x1954); // nothing behind COM3
    unsetenv("DOORPC_COM3");
}

TEST_F(FossilTest, StatusTransmitReceiveAndPurge)
{
    Registers s = call(0x03, 0, 1);
    EXPECT_EQ(s.ah() & 0x61, 0x60); // no data, room, output empty
    EXPECT_EQ(s.al() & 0x80, 0x80);
    call(0x01, 'A', 1);
    call(0x01, 0xFF, 1);
    EXPECT_EQ(wire->sent, "A\xFF");
    wire->to_door = "xy";
    EXPECT_EQ(call(0x03, 0, 1).ah() & 0x01, 0x01);
    Registers r = call(0x02, 0, 1);
    EXPECT_EQ(r.ah(), 0);
    EXPECT_EQ(r.al(), 'x');
    call(0x0A, 0, 1); // purge input
    EXPECT_EQ(call(0x03, 0, 1).ah() & 0x01, 0);
    wire->carrier = false;
    EXPECT_EQ(call(0x03, 0, 1).al() & 0x80, 0);
    EXPECT_EQ(call(0x02, 0, 1).ah(), 0x80); // nothing will come: no endless wait
}

TEST_F(FossilTest, InformationBlockPointsAtTheIdentificationText)
{
    std::uint8_t block[19];
    std::memset(block, 0xEE, sizeof block);
    Registers r;
    r.set_ah(0x1B);
    r.cx = 19;
    r.far_pointer = block;
    intr(0x14, r);
    EXPECT_EQ(r.ax, 19);
    EXPECT_EQ(block[0] | block[1] << 8, 19);
    std::uint16_t offset = static_cast<std::uint16_t>(block[4] | block[5] << 8);
    std::uint16_t segment = static_cast<std::uint16_t>(block[6] | block[7] << 8);
    EXPECT_EQ(text_at(segment, offset), "Vistrel virtual FOSSIL driver");
    EXPECT_EQ(block[8] | block[9] << 8, block[10] | block[11] << 8); // receive buffer all free
    EXPECT_GT(block[12] | block[13] << 8, 0);

    std::uint8_t small[4] = {};
    r = Registers{};
    r.set_ah(0x1B);
    r.cx = 4;
    r.far_pointer = small;
    intr(0x14, r);
    EXPECT_EQ(r.ax, 4); // never more than the buffer holds
}

TEST_F(FossilTest, IdentificationFromTheSetting)
{
    setenv("DOORPC_FOSSIL_ID", "bnu 1.70", 1);
    platform_reset();
    std::uint8_t block[19] = {};
    Registers r;
    r.set_ah(0x1B);
    r.cx = 19;
    r.far_pointer = block;
    intr(0x14, r);
    EXPECT_EQ(text_at(static_cast<std::uint16_t>(block[6] | block[7] << 8), static_cast<std::uint16_t>(block[4] | block[5] << 8)),
              "bnu 1.70");
    unsetenv("DOORPC_FOSSIL_ID");
}

TEST(Int14Setting, WithoutAResidentDriverEveryOpenFails)
{
    setenv("DOORPC_INT14", "none", 1);
    platform_reset();
    attach_memory_wire(1);
    EXPECT_NE(call(0x04).ax, 0x1954);
    EXPECT_EQ(call(0x0C).ah(), 0xFF);
    unsetenv("DOORPC_INT14");
}

class DigiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("DOORPC_INT14", "digi", 1);
        platform_reset();
        wire = &attach_memory_wire(1);
    }
    void TearDown() override { unsetenv("DOORPC_INT14"); }
    MemoryWire* wire = nullptr;
};

TEST_F(DigiTest, OpenRefusesMissingPorts)
{
    EXPECT_NE(call(0x0C, 0, 0).ah(), 0xFF);
    EXPECT_EQ(call(0x0C, 0, 7).ah(), 0xFF);
    setenv("DOORPC_COM4", "none", 1);
    EXPECT_EQ(call(0x0C, 0, 3).ah(), 0xFF);
    unsetenv("DOORPC_COM4");
}

TEST_F(DigiTest, IdentificationAnswers)
{
    Registers name = call(0x06, 0xFF);
    EXPECT_EQ(text_at(name.es, name.bx), "VDIGI");
    Registers version = call(0x06, 0x01);
    EXPECT_NE(version.ah(), 0xFF);
    EXPECT_EQ(version.bx, 1);
    Registers board;
    board.set_ah(0x06);
    board.set_al(0x02);
    intr(0x14, board);
    EXPECT_EQ(board.ax, 3); // PC/Xe
    EXPECT_EQ(call(0x06, 0x07).ah(), 0xFF);
}

TEST_F(DigiTest, StatusTransmitAndReceive)
{
    Registers s = call(0x03);
    EXPECT_EQ(s.ah() & 0x21, 0x20);
    EXPECT_EQ(s.al() & 0x80, 0x80);
    EXPECT_EQ(call(0x01, 'Q').ah() & 0x20, 0x20);
    EXPECT_EQ(wire->sent, "Q");
    wire->to_door = "k";
    EXPECT_EQ(call(0x03).ah() & 0x01, 0x01);
    Registers r = call(0x02);
    EXPECT_EQ(r.ah() & 0x8E, 0);
    EXPECT_EQ(r.al(), 'k');
    call(0x11); // drain returns on a wire with nothing pending
    wire->carrier = false;
    EXPECT_EQ(call(0x03).al() & 0x80, 0);
}

} // namespace
