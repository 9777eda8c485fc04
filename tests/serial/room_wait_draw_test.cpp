// The sysop's screen while the caller reads slower than the door writes:
// the door waits for room on the line again and again, and each of those
// waits must not draw the screen anew.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/dos/screen.h"
#include "platform/dos/terminal.h"
#include "platform/host/com_wires.h"
#include "platform/host/host_wait.h"
#include "serial_fixture.h"
#include "tests/software_clock.h"

namespace {

constexpr long long draw_interval_ms = 30;

// What one look at the host saw: the caller took a page of what the door
// sent, and the terminal showed whether it was drawn before the look.
struct Looks {
    int caller_fd = -1;
    int terminal_fd = -1;
    std::size_t taken = 0;
    int looks = 0;
    int draws = 0;
    std::string drawn;
};
Looks* looks = nullptr;

// Runs after the terminal's own step before every look at the host.
void count_look(int, bool)
{
    if (!looks)
        return;
    ++looks->looks;
    char buffer[65536];
    ssize_t n = read(looks->terminal_fd, buffer, sizeof buffer);
    if (n > 0) {
        ++looks->draws;
        looks->drawn.assign(buffer, static_cast<std::size_t>(n));
        while ((n = read(looks->terminal_fd, buffer, sizeof buffer)) > 0)
            looks->drawn.append(buffer, static_cast<std::size_t>(n));
    }
    // A slow caller: one page of the line at every look, so that the door
    // finds room at once and writes on, many times in a moment.
    n = read(looks->caller_fd, buffer, 4096);
    if (n > 0)
        looks->taken += static_cast<std::size_t>(n);
}

struct DriverCase {
    const char* name;
    const char* int14;
    void (*select)();
};

const DriverCase driver_cases[] = {
    {"uart", "none", select_uart_driver},
    {"fossil", "fossil",
     [] {
         Text info;
         select_fossil_driver(info);
     }},
    {"digi", "digi",
     [] {
         Text info;
         select_digi_driver(info);
     }},
};

void PrintTo(const DriverCase& driver, std::ostream* out) { *out << driver.name; }

class RoomWaitDrawTest : public SerialTest, public ::testing::WithParamInterface<DriverCase> {
protected:
    void SetUp() override
    {
        setenv("DOORPC_INT14", GetParam().int14, 1);
        SerialTest::SetUp();
        ASSERT_EQ(pipe(line), 0);
        ASSERT_EQ(pipe(no_input), 0);
        ASSERT_EQ(pipe(terminal), 0);
        fcntl(line[0], F_SETFL, O_NONBLOCK);
        fcntl(terminal[0], F_SETFL, O_NONBLOCK);
        com_wire_replace(1, make_fd_wire(no_input[0], line[1], false));
        terminal_attach(terminal[1]);
        state.caller_fd = line[0];
        state.terminal_fd = terminal[0];
        host_before_wait(count_look);
        GetParam().select();
        open_line(1);
        ASSERT_TRUE(serial_layer.line_ready);
    }
    void TearDown() override
    {
        looks = nullptr;
        close_line(1);
        terminal_attach(-1);
        com_wire_replace(1, make_fd_wire(-1, -1, false));
        for (int* ends : {line, no_input, terminal})
            for (int i = 0; i < 2; ++i)
                close(ends[i]);
        unsetenv("DOORPC_INT14");
        SerialTest::TearDown();
    }
    int line[2] = {-1, -1};
    int no_input[2] = {-1, -1};
    int terminal[2] = {-1, -1};
    Looks state;
    SoftwareClock clock;
};

TEST_P(RoomWaitDrawTest, WaitsForRoomDrawAtMostEveryIntervalAndAKeyWaitDrawsAtOnce)
{
    terminal_draw(); // the first, whole screen
    looks = &state;
    long long start_ms = host_now_ms();
    // A page as a door shows it: each byte sent and put on the sysop's
    // screen; far more than the line and the wire hold.
    constexpr std::size_t page = 256 * 1024;
    for (std::size_t i = 0; i < page; ++i) {
        auto byte = static_cast<std::uint8_t>('a' + i % 26);
        ASSERT_EQ(send_char(byte), SendStatus::sent) << i;
        crt_write_char(byte);
    }
    long long waited_ms = host_now_ms() - start_ms;
    EXPECT_GT(state.looks, 20); // the door waited for room many times
    EXPECT_GT(state.taken, page / 2);
    EXPECT_LE(state.draws, 1 + waited_ms / draw_interval_ms) << state.looks << " looks in " << waited_ms << " ms";

    // The door waits for a key: the finished screen is drawn before that
    // wait, however soon after the last draw.
    crt_write("\r\nThe end.");
    int draws = state.draws;
    host_idle();
    EXPECT_EQ(state.draws, draws + 1);
    EXPECT_NE(state.drawn.find("end."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RoomWaitDrawTest, ::testing::ValuesIn(driver_cases),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
