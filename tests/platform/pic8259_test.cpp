#include <gtest/gtest.h>

#include <vector>

#include "platform/dos/interrupts.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/ports.h"
#include "platform/platform.h"

namespace {

class PicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_reset();
        disable_interrupts();
    }
    void TearDown() override { enable_interrupts(); }
};

TEST_F(PicTest, MasksReadBackAndStartMasked)
{
    EXPECT_EQ(port_in(0x21), 0xFF);
    EXPECT_EQ(port_in(0xA1), 0xFF);
    port_out(0x21, 0xEF);
    port_out(0xA1, 0xFB);
    EXPECT_EQ(port_in(0x21), 0xEF);
    EXPECT_EQ(port_in(0xA1), 0xFB);
}

TEST_F(PicTest, MaskedOrInServiceIrqIsNotDelivered)
{
    pic_raise(4);
    EXPECT_EQ(pic_acknowledge(), -1); // masked
    port_out(0x21, 0xEF);
    EXPECT_EQ(pic_acknowledge(), 0x0C);
    pic_raise(4);
    EXPECT_EQ(pic_acknowledge(), -1); // IRQ 4 still in service
    port_out(0x20, 0x0B);             // OCW3: read ISR
    EXPECT_EQ(port_in(0x20), 0x10);
    port_out(0x20, 0x20); // non-specific EOI
    EXPECT_EQ(port_in(0x20), 0x00);
    EXPECT_EQ(pic_acknowledge(), 0x0C);
}

TEST_F(PicTest, PriorityAndNesting)
{
    port_out(0x21, 0x00);
    pic_raise(4);
    pic_raise(3);
    EXPECT_EQ(pic_acknowledge(), 0x0B); // IRQ 3 before IRQ 4
    EXPECT_EQ(pic_acknowledge(), -1);   // IRQ 4 is lower than the one in service
    pic_raise(1);
    EXPECT_EQ(pic_acknowledge(), 0x09); // a higher one nests
    port_out(0x20, 0x20);               // ends IRQ 1, the highest in service
    port_out(0x20, 0x20);               // ends IRQ 3
    EXPECT_EQ(pic_acknowledge(), 0x0C);
}

TEST_F(PicTest, LoweredLineWithdrawsTheRequest)
{
    port_out(0x21, 0x00);
    pic_raise(3);
    port_out(0x20, 0x0A); // OCW3: read IRR
    EXPECT_EQ(port_in(0x20), 0x08);
    pic_lower(3);
    EXPECT_EQ(port_in(0x20), 0x00);
    EXPECT_EQ(pic_acknowledge(), -1);
}

TEST_F(PicTest, SecondControllerThroughTheCascade)
{
    port_out(0xA1, 0xFB); // IRQ 10 unmasked, cascade still masked
    pic_raise(10);
    EXPECT_EQ(pic_acknowledge(), -1);
    port_out(0x21, 0xFB);
    EXPECT_EQ(pic_acknowledge(), 0x72);
    pic_raise(10);
    EXPECT_EQ(pic_acknowledge(), -1); // in service on both controllers
    port_out(0xA0, 0x20);
    EXPECT_EQ(pic_acknowledge(), -1); // the cascade is still in service
    port_out(0x20, 0x20);
    EXPECT_EQ(pic_acknowledge(), 0x72);
}

TEST_F(PicTest, InitialisationSequenceSetsTheVectorBase)
{
    port_out(0x20, 0x11); // ICW1: edge, cascade, ICW4 follows
    port_out(0x21, 0x50); // ICW2
    port_out(0x21, 0x04); // ICW3
    port_out(0x21, 0x01); // ICW4
    EXPECT_EQ(port_in(0x21), 0x00); // ICW1 cleared the mask
    port_out(0x21, 0xFE);
    pic_raise(0);
    EXPECT_EQ(pic_acknowledge(), 0x50);
}

TEST_F(PicTest, DeliveredToTheVectorOnlyWithInterruptsEnabled)
{
    std::vector<int> calls;
    set_vector(0x0B, [&](Registers&) {
        calls.push_back(interrupts_enabled() ? 1 : 0);
        pic_lower(3);
        port_out(0x20, 0x20);
    });
    port_out(0x21, 0xF7);
    pic_raise(3);
    port_in(0x21); // a port access with interrupts disabled delivers nothing
    EXPECT_TRUE(calls.empty());
    enable_interrupts();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], 0); // the handler runs with interrupts disabled
    EXPECT_TRUE(interrupts_enabled());
    pic_raise(3);
    port_in(0x21);
    EXPECT_EQ(calls.size(), 2u);
}

} // namespace

namespace {

TEST_F(PicTest, UnclaimedIrqIsAcknowledgedByTheDefaultHandler)
{
    port_out(0x21, 0xDF);
    pic_raise(5);
    enable_interrupts();
    EXPECT_EQ(pics[0].isr, 0x00); // not left in service, so it cannot block others
    EXPECT_EQ(pics[0].irr, 0x00);
}

} // namespace
