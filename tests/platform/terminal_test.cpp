#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/host/host_wait.h"
#include "platform/dos/interrupts.h"
#include "platform/platform.h"
#include "platform/dos/screen.h"
#include "platform/dos/terminal.h"

namespace {

// The screen drawn into a pipe; what each draw wrote is read back.
class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_reset();
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        terminal_attach(fds[1]);
    }
    void TearDown() override
    {
        terminal_attach(-1);
        close(fds[0]);
        close(fds[1]);
    }
    std::string drawn()
    {
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }
    int fds[2] = {-1, -1};
};

} // namespace

TEST_F(TerminalTest, FirstDrawPaintsEverythingLaterDrawsOnlyChanges)
{
    terminal_draw();
    std::string first = drawn();
    EXPECT_GT(first.size(), 2000u);
    EXPECT_NE(first.find("\x1b[1;1H"), std::string::npos);

    terminal_draw();
    EXPECT_EQ(drawn(), ""); // nothing changed, nothing written

    screen_put(40, 12, ScreenCell{0xC4, 0x1E});
    crt_goto_xy(1, 1);
    terminal_draw();
    EXPECT_EQ(drawn(), "\x1b[12;40H\x1b[0;93;44m\u2500\x1b[1;1H");
}

TEST_F(TerminalTest, ColoursGlyphsAndCursorVisibility)
{
    terminal_draw();
    drawn();
    screen_put(1, 3, ScreenCell{0x01, 0x84}); // blinking red smiley
    screen_put(2, 3, ScreenCell{'x', 0x84});  // same attribute: no new SGR
    Registers r;
    r.ax = 0x0100;
    r.cx = 0x2000;
    intr(0x10, r);
    terminal_draw();
    EXPECT_EQ(drawn(), "\x1b[3;1H\x1b[0;31;40;5m\u263Ax\x1b[?25l");

    r.cx = 0x0607;
    intr(0x10, r);
    terminal_beep();
    terminal_draw();
    EXPECT_EQ(drawn(), "\a\x1b[1;1H\x1b[?25h");
}

TEST_F(TerminalTest, DrawsBeforeABlockingWaitAndRepaintsWhenInvalidated)
{
    terminal_draw();
    drawn();
    crt_write("hi");
    host_wait(1);
    EXPECT_NE(drawn().find("hi"), std::string::npos);
    terminal_invalidate();
    terminal_draw();
    EXPECT_GT(drawn().size(), 2000u);
}

TEST_F(TerminalTest, ADeadDescriptorStopsDrawingQuietly)
{
    // A program ignores SIGPIPE (run_program); a test must do it itself.
    auto old = std::signal(SIGPIPE, SIG_IGN);
    close(fds[0]);
    fds[0] = open("/dev/null", O_RDONLY); // keeps TearDown's close harmless
    crt_write("x");
    terminal_draw();
    std::signal(SIGPIPE, old);
    EXPECT_FALSE(terminal_attached());
}
