#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/host/host_wait.h"
#include "platform/machine/int14.h"
#include "platform/dos/interrupts.h"
#include "serial/uart_driver.h"
#include "session/hooks.h"
#include "session/status_line.h"
#include "session_fixture.h"
#include "tests/software_clock.h"
#include "tests/support/memory_wire.h"

TEST_F(SessionTest, ReadKeyDiscardsCtrlAAndCtrlN)
{
    use_local_session();
    door_session.settings.status_line_enabled = false;
    keyboard_feed(std::string("\x01\x0E" "a\x0E\x03\x08\x1B[5~\r", 11));
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(read_key(), 3);
    EXPECT_EQ(read_key(), 8);
    EXPECT_EQ(read_key(), 13); // PgUp (an extended key, not an F-key) is ignored
}

TEST_F(SessionTest, FunctionKeysAreNeverReturned)
{
    use_local_session();
    door_session.settings.status_line_enabled = false;
    keyboard_feed(std::string(key_f3) + key_f7 + key_f8 + key_f7 + "z");
    EXPECT_EQ(read_key(), 'z');
    EXPECT_EQ(door_session.time.minutes_adjust, 5);
}

TEST_F(SessionTest, RemoteKeysArriveAndAreMarkedRemote)
{
    MemoryWire& w = use_remote_session();
    door_session.settings.status_line_enabled = false;
    w.to_door = "q";
    EXPECT_EQ(read_key(), 'q');
    EXPECT_TRUE(door_session.input.last_key_remote);
    keyboard_feed("l");
    EXPECT_EQ(read_key(), 'l');
    EXPECT_FALSE(door_session.input.last_key_remote);
}

TEST_F(SessionTest, KeyWaitingReadsNothing)
{
    MemoryWire& w = use_remote_session();
    door_session.settings.status_line_enabled = false;
    EXPECT_FALSE(key_waiting());
    w.to_door = "r";
    EXPECT_TRUE(key_waiting());
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 'r');
    EXPECT_FALSE(key_waiting());
    keyboard_feed("k");
    EXPECT_TRUE(key_waiting());
}

TEST_F(SessionTest, CallersKeyInTheSamePassAsALocalKeyIsKeptForTheNextRead)
{
    MemoryWire& w = use_remote_session();
    door_session.settings.status_line_enabled = false;
    w.to_door = "r";
    // Let the caller's byte reach the driver before the wait's first pass.
    while (!key_waiting())
        ;
    keyboard_feed("l");
    EXPECT_EQ(read_key(), 'l');
    EXPECT_FALSE(door_session.input.last_key_remote);
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 'r');
    EXPECT_TRUE(door_session.input.last_key_remote);
}

TEST_F(SessionTest, CarrierDropWhileWaitingEndsWithTheLocalMessage)
{
    MemoryWire& w = use_remote_session();
    door_session.settings.status_line_enabled = false;
    crt_goto_xy(1, 1);
    w.carrier = false;
    EXPECT_EQ(exit_code_of([] { read_key(); }), 0);
    EXPECT_EQ(row_text(2), "Carrier Dropped, returning to BBS.");
}

namespace {

std::vector<std::string> interrupt_calls;

void record_interrupt(std::uint8_t number)
{
    set_vector(number, [number](Registers& regs) {
        char text[16];
        std::snprintf(text, sizeof text, "%02X:%04X", number, regs.ax);
        interrupt_calls.push_back(text);
    });
}

} // namespace

TEST_F(SessionTest, TimeSliceByMultitaskerKind)
{
    struct Case {
        std::uint8_t kind;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, {"28:0000"}},
        {1, {"15:101A", "15:1000", "15:1025"}},
        {2, {"2F:1680"}},
        {3, {"2F:1680", "28:0000"}},
        {4, {"2F:1680"}},
        {5, {"2F:1680"}},
        {6, {"28:0000"}},
    };
    record_interrupt(0x15);
    record_interrupt(0x28);
    record_interrupt(0x2F);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        interrupt_calls.clear();
        door_session.input.multitasker_kind = c.kind;
        give_time_slice();
        EXPECT_EQ(interrupt_calls, c.calls);
    }
}

TEST_F(SessionTest, IdleWaitGivesTimeSlicesEveryHundredPasses)
{
    use_local_session();
    door_session.settings.status_line_enabled = false;
    door_session.input.multitasker_kind = 6;
    interrupt_calls.clear();
    // The 250th time slice types the key that ends the wait.
    set_vector(0x28, [](Registers&) {
        interrupt_calls.push_back("28");
        if (interrupt_calls.size() == 250)
            keyboard_feed("x");
    });
    EXPECT_EQ(read_key(), 'x');
    EXPECT_EQ(interrupt_calls.size(), 250u);
    // Without a status line the pass count wraps rather than restarting.
    EXPECT_EQ(door_session.input.idle_pass, 25001);
}

namespace {

int dos_hundredths()
{
    std::uint16_t h, m, s, hundredths;
    dos_get_time(h, m, s, hundredths);
    return hundredths;
}

std::string clock_text(int seconds_left)
{
    std::string seconds = std::to_string(seconds_left % 60);
    return std::to_string(seconds_left / 60) + ":" + (seconds.size() == 1 ? "0" : "") + seconds;
}

} // namespace

// With the platform's own idle calls, in simulated time: the wait looks at
// the host a few times a second (a slice of a few milliseconds would make a
// hundred looks), and the clock on the status line changes every second,
// drawn as its second begins.
TEST_F(SessionTest, AnIdleKeyWaitWakesForTheClockOnly)
{
    use_local_session();
    SoftwareClock clock;
    struct Seen {
        std::string clock;
        int hundredths;
    };
    std::vector<Seen> seen;
    InterruptVector platform_idle = get_vector(0x28);
    long long until_ms = host_now_ms() + 10000;
    set_vector(0x28, [&](Registers& regs) {
        seen.push_back({row_text(25).substr(73), dos_hundredths()});
        platform_idle(regs);
        if (host_now_ms() >= until_ms)
            keyboard_feed("x");
    });
    unsigned long waits_before = host_wait_count();
    EXPECT_EQ(read_key(), 'x');
    EXPECT_LE(host_wait_count() - waits_before, 10u * 3);

    std::vector<std::string> clocks;
    for (const Seen& s : seen) {
        if (!clocks.empty() && clocks.back() == s.clock)
            continue;
        if (!clocks.empty()) {
            EXPECT_EQ(s.hundredths, 0) << s.clock;
        }
        clocks.push_back(s.clock);
    }
    ASSERT_GE(clocks.size(), 10u);
    for (std::size_t i = 0; i < clocks.size(); ++i)
        EXPECT_EQ(clocks[i], clock_text(120 * 60 - static_cast<int>(i)));
}

// The time limit ends an idle wait in the hundredth of a second it falls
// on, with the status line (which wakes every second) or without it (which
// sleeps until the limit), looking at the host a few times a second.
TEST_F(SessionTest, TheTimeLimitEndsAnIdleWaitAsItsSecondBegins)
{
    for (bool status_line : {true, false}) {
        SCOPED_TRACE(status_line ? "with the status line" : "without the status line");
        use_local_session();
        door_session.settings.status_line_enabled = status_line;
        door_session.caller.minutes_allowed = 1; // one minute left at least: ends after a whole minute
        SoftwareClock clock;
        start_session_seconds_ago(55);
        unsigned long waits_before = host_wait_count();
        EXPECT_EQ(exit_code_of([] { read_key(); }), 0);
        Elapsed e = elapsed_since_start();
        EXPECT_EQ(e.minutes * 60 + e.seconds, 60);
        EXPECT_EQ(dos_hundredths(), 0);
        EXPECT_LE(host_wait_count() - waits_before, 6u * 3);
    }
}

namespace {

enum class Side { uart, fossil, digi, keyboard };

// The caller's line on COM1 is one end of a socket pair, through the
// driver the side names.
void open_caller_on_descriptor(Side side, int fd)
{
    for (int com = 2; com <= 4; ++com)
        attach_memory_wire(com);
    ASSERT_TRUE(serial_wire_use_descriptor(1, fd, false));
    DoorSession& s = door_session;
    s.line.com_port = 1;
    s.line.caller_baud = 38400;
    Text info;
    if (side == Side::uart) {
        std::array<std::uint16_t, 4> base;
        std::array<std::uint8_t, 4> irq;
        get_default_ports(base, irq);
        set_ports(base, irq);
        uart_driver_start();
        select_uart_driver();
    } else if (side == Side::fossil) {
        select_fossil_driver(info);
    } else {
        int14_digi_install();
        select_digi_driver(info);
    }
    open_com();
    ASSERT_TRUE(serial_layer.line_ready);
}

// The keys are written to fd at a wait's third idle call (INT 28h), as if
// typed then, and typed_ms is the clock at that moment; the idle handler
// found before is given back.
InterruptVector type_at_third_idle_call(int fd, std::string keys, long long& typed_ms)
{
    InterruptVector platform_idle = get_vector(0x28);
    // The count is shared: a vector's handler may be called through a copy.
    auto slices = std::make_shared<int>(0);
    set_vector(0x28, [=, &typed_ms](Registers& regs) {
        if (++*slices == 3) {
            ASSERT_EQ(write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
            typed_ms = host_now_ms();
        }
        platform_idle(regs);
    });
    return platform_idle;
}

} // namespace

// A byte from the line, through each driver, or a key on the local
// keyboard's terminal ends an idle wait without waiting for the clock's
// next second: no simulated time passes between the byte and the key read.
TEST_F(SessionTest, AByteOnTheLineOrAKeyEndsAnIdleWaitAtOnce)
{
    const struct {
        const char* name;
        Side side;
    } cases[] = {{"uart", Side::uart}, {"fossil", Side::fossil}, {"digi", Side::digi}, {"keyboard", Side::keyboard}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform_reset();
        door_session = DoorSession{};
        serial_layer_start();
        door_session.caller.minutes_allowed = 120;
        start_session_seconds_ago(0);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        if (c.side == Side::keyboard) {
            use_local_session();
            keyboard_attach(fds[0]);
        } else {
            open_caller_on_descriptor(c.side, fds[0]);
        }
        SoftwareClock clock;
        long long typed_ms = -1;
        type_at_third_idle_call(fds[1], "q", typed_ms);
        EXPECT_EQ(read_key(), 'q');
        EXPECT_EQ(door_session.input.last_key_remote, c.side != Side::keyboard);
        EXPECT_EQ(host_now_ms(), typed_ms);
        keyboard_attach(-1);
        platform_reset();
        close(fds[0]);
        close(fds[1]);
    }
}

// The sysop's F8 that takes the last minutes away in the middle of an idle
// wait ends the session at once, not at the clock's next second or later.
TEST_F(SessionTest, ASysopKeyThatUsesUpTheTimeEndsAnIdleWaitAtOnce)
{
    for (bool status_line : {true, false}) {
        SCOPED_TRACE(status_line ? "with the status line" : "without the status line");
        use_local_session();
        door_session.settings.status_line_enabled = status_line;
        door_session.caller.minutes_allowed = 5;
        door_session.time.minutes_adjust = 0;
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        keyboard_attach(fds[0]);
        SoftwareClock clock;
        long long typed_ms = -1;
        InterruptVector platform_idle = type_at_third_idle_call(fds[1], key_f8, typed_ms);
        EXPECT_EQ(exit_code_of([] { read_key(); }), 0);
        EXPECT_EQ(door_session.time.minutes_adjust, -5);
        EXPECT_EQ(host_now_ms(), typed_ms);
        set_vector(0x28, platform_idle);
        keyboard_attach(-1);
        close(fds[0]);
        close(fds[1]);
    }
}
