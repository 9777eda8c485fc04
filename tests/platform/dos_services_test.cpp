#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "dos_test_fixture.h"
#include "platform/host/host_wait.h"
#include "platform/dos/interrupts.h"
#include "platform/dos/keyboard.h"
#include "tests/software_clock.h"
#include "tests/support/test_clock.h"

namespace {

struct Answers {
    std::uint8_t version_major;
    std::uint8_t desqview_al;
    std::uint8_t windows_al;
    std::uint16_t true_version_bx;
};

Answers probe()
{
    Answers a {};
    Registers r;
    r.ax = 0x3000;
    intr(0x21, r);
    a.version_major = r.al();
    r = Registers{};
    r.ax = 0x2B01;
    r.cx = 0x4445;
    r.dx = 0x5351;
    intr(0x21, r);
    a.desqview_al = r.al();
    r = Registers{};
    r.ax = 0x1600;
    intr(0x2F, r);
    a.windows_al = r.al();
    r = Registers{};
    r.ax = 0x3306;
    intr(0x21, r);
    a.true_version_bx = r.bx;
    return a;
}

} // namespace

class DosServices : public DosTest {
protected:
    void TearDown() override
    {
        unsetenv("DOORPC_MULTITASKER");
        unsetenv("DOORPC_DOS_VERSION");
        DosTest::TearDown();
    }
};

TEST_F(DosServices, ProbesAnswerAsTheSettingsSay)
{
    struct Case {
        const char* multitasker;
        Answers answers;
    } cases[] = {
        {"none", {6, 0xFF, 0, 0x1606}},
        {"desqview", {6, 0, 0, 0x1606}},
        {"windows", {6, 0xFF, 3, 0x1606}},
        {"os2", {20, 0xFF, 0, 0}},
        {"nt", {6, 0xFF, 0, 0x3205}},
    };
    for (const auto& c : cases) {
        setenv("DOORPC_MULTITASKER", c.multitasker, 1);
        platform_reset();
        Answers a = probe();
        EXPECT_EQ(a.version_major, c.answers.version_major) << c.multitasker;
        EXPECT_EQ(a.desqview_al, c.answers.desqview_al) << c.multitasker;
        EXPECT_EQ(a.windows_al, c.answers.windows_al) << c.multitasker;
        EXPECT_EQ(a.true_version_bx, c.answers.true_version_bx) << c.multitasker;
    }
}

TEST_F(DosServices, VersionSettingAndTheTrueVersionOfOldDos)
{
    struct Case {
        const char* version;
        std::uint16_t ax_of_3000;
        std::uint8_t al_of_3306; // FFh: no true-version call before DOS 5
        std::uint16_t bx_of_3306;
    } cases[] = {
        {"6.22", 0x1606, 0x06, 0x1606},
        {"5.0", 0x0005, 0x06, 0x0005},
        {"7", 0x0007, 0x06, 0x0007},
        {"6.2", 0x1406, 0x06, 0x1406},
        {"4.01", 0x0104, 0xFF, 0x1234},
        {"3.3", 0x1E03, 0xFF, 0x1234},
    };
    for (const auto& c : cases) {
        setenv("DOORPC_DOS_VERSION", c.version, 1);
        platform_reset();
        Registers r;
        r.ax = 0x3000;
        intr(0x21, r);
        EXPECT_EQ(r.ax, c.ax_of_3000) << c.version;
        r = Registers{};
        r.ax = 0x3306;
        r.bx = 0x1234;
        intr(0x21, r);
        EXPECT_EQ(r.al(), c.al_of_3306) << c.version;
        EXPECT_EQ(r.bx, c.bx_of_3306) << c.version;
    }
}

TEST_F(DosServices, WindowsVersionAndDesqviewVersion)
{
    setenv("DOORPC_MULTITASKER", "windows", 1);
    platform_reset();
    Registers r;
    r.ax = 0x1600;
    intr(0x2F, r);
    EXPECT_EQ(r.ax, 0x0A03); // 3.10
    setenv("DOORPC_MULTITASKER", "desqview", 1);
    platform_reset();
    r = Registers{};
    r.ax = 0x2B01;
    r.cx = 0x4445;
    r.dx = 0x5351;
    intr(0x21, r);
    EXPECT_EQ(r.al(), 0);
    EXPECT_EQ(r.bh(), 2);
    // A real set-date call with another CX:DX is not the probe.
    r = Registers{};
    r.ax = 0x2B01;
    r.cx = 1999;
    intr(0x21, r);
    EXPECT_EQ(r.al(), 0xFF);
}

TEST_F(DosServices, TimeSlicesAndIdleCallsReturn)
{
    for (std::uint16_t ax : {0x101A, 0x1000, 0x1025}) {
        Registers r;
        r.ax = ax;
        intr(0x15, r);
        EXPECT_EQ(r.flags & carry_flag, 0) << std::hex << ax;
    }
    Registers r;
    r.ax = 0x1680;
    intr(0x2F, r);
    EXPECT_EQ(r.al(), 0);
    r = Registers{};
    intr(0x28, r);
}

namespace {

struct IdleCall {
    const char* name;
    std::uint8_t number;
    std::uint16_t ax;
};

const IdleCall idle_calls[] = {
    {"INT 28h", 0x28, 0},
    {"INT 2Fh AX=1680h", 0x2F, 0x1680},
    {"INT 15h AX=1000h", 0x15, 0x1000},
};

// Simulated milliseconds that one idle call waits.
long long idle_call_ms(const IdleCall& call)
{
    long long start = host_now_ms();
    Registers r;
    r.ax = call.ax;
    intr(call.number, r);
    return host_now_ms() - start;
}

struct DosTime {
    int second_of_day;
    int hundredths;
};

DosTime dos_time()
{
    std::uint16_t h, m, s, c;
    dos_get_time(h, m, s, c);
    return {h * 3600 + m * 60 + s, c};
}

} // namespace

TEST_F(DosServices, IdleCallsWaitUntilTheProgramsNextWork)
{
    {
        for (const IdleCall& call : idle_calls) {
            SCOPED_TRACE(call.name);
            SoftwareClock clock;
            long long brief_ms = idle_call_ms(call);
            EXPECT_GT(brief_ms, 0); // by default a few milliseconds
            EXPECT_LE(brief_ms, 20);

            // Woken as the clock begins the second named, at most a second a call.
            for (int seconds : {1, 3}) {
                int second = dos_time().second_of_day;
                dos_idle_until_second(seconds);
                int calls = 0;
                while (dos_time().second_of_day != (second + seconds) % 86400 && calls++ < 4)
                    EXPECT_LE(idle_call_ms(call), 1000);
                EXPECT_EQ(dos_time().second_of_day, (second + seconds) % 86400);
                // Within the host millisecond after the second began.
                EXPECT_LE(dos_time().hundredths * 10, 1);
                EXPECT_EQ(idle_call_ms(call), 0); // the moment has come: only a look
            }

            dos_idle_until_second(-1); // nothing due: a second a call
            EXPECT_EQ(idle_call_ms(call), 1000);
            EXPECT_EQ(idle_call_ms(call), 1000);
            dos_idle_until_second(0);
            EXPECT_EQ(idle_call_ms(call), 0);
            dos_idle_brief();
            EXPECT_EQ(idle_call_ms(call), brief_ms);
        }
    }
}

TEST_F(DosServices, AnIdleCallEndsAtOnceWhenADescriptorIsReady)
{
    SoftwareClock clock;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    int watch = host_watch(fds[0], POLLIN, [&](short) {
        char bytes[16];
        ssize_t n = read(fds[0], bytes, sizeof bytes);
        if (n > 0)
            got.append(bytes, static_cast<std::size_t>(n));
    });
    dos_idle_until_second(5);
    ASSERT_EQ(write(fds[1], "b", 1), 1);
    EXPECT_EQ(idle_call_ms(idle_calls[0]), 0);
    EXPECT_EQ(got, "b");
    // What the device brought may be work: the calls only look until the
    // program names its next moment.
    EXPECT_EQ(idle_call_ms(idle_calls[0]), 0);
    dos_idle_until_second(5);
    EXPECT_GT(idle_call_ms(idle_calls[0]), 0);
    host_unwatch(watch);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(DosServices, AnIdleCallEndsWhenALoneEscapeBecomesTheEscapeKey)
{
    SoftwareClock clock;
    dos_idle_until_second(-1);
    keyboard_feed("\x1b");
    EXPECT_LE(idle_call_ms(idle_calls[0]), 50); // the pause that makes a lone ESC the key
    ASSERT_TRUE(crt_key_pressed());
    EXPECT_EQ(crt_read_key(), 27);
    EXPECT_EQ(idle_call_ms(idle_calls[0]), 1000);
}

TEST_F(DosServices, VectorsThroughDos)
{
    int calls = 0;
    InterruptVector mine = [&calls](Registers&) { ++calls; };
    Registers r;
    r.ax = 0x2560;
    r.far_pointer = &mine;
    intr(0x21, r);
    Registers call;
    intr(0x60, call);
    EXPECT_EQ(calls, 1);
    InterruptVector got;
    r = Registers{};
    r.ax = 0x3560;
    r.far_pointer = &got;
    intr(0x21, r);
    ASSERT_TRUE(got);
    got(call);
    EXPECT_EQ(calls, 2);
}

TEST_F(DosServices, TimeOfDayAndDelay)
{
    Registers r;
    r.ax = 0x2C00;
    intr(0x21, r);
    EXPECT_LT(r.ch(), 24);
    EXPECT_LT(r.cl(), 60);
    EXPECT_LT(r.dh(), 60);
    EXPECT_LT(r.dl(), 100);
    std::uint16_t h, m, s, c;
    dos_get_time(h, m, s, c);
    EXPECT_TRUE(h == r.ch() || h == (r.ch() + 1) % 24);

    long long start = host_now_ms();
    dos_delay(30);
    EXPECT_GE(host_now_ms() - start, 30); // never returns early
}

// The time of day is the host's: a host clock that runs fast (as the
// end-to-end tests' does) speeds it, and the delays with it.
TEST_F(DosServices, TheTimeOfDayFollowsTheHostsClock)
{
    auto seconds_of_day = [] {
        std::uint16_t h, m, s, c;
        dos_get_time(h, m, s, c);
        return h * 3600 + m * 60 + s;
    };
    test_clock_rate(1000);
    int before = seconds_of_day();
    dos_delay(20000);
    int passed = (seconds_of_day() - before + 86400) % 86400;
    test_clock_real();
    EXPECT_GE(passed, 19);
}

TEST_F(DosServices, EnvironmentNamesAndTheCommandInterpreter)
{
    setenv("VISTREL_TEST_VAR", "value", 1);
    EXPECT_EQ(dos_get_env("VISTREL_TEST_VAR"), "value");
    EXPECT_EQ(dos_get_env("vistrel_test_var"), "value");
    unsetenv("VISTREL_TEST_VAR");
    EXPECT_EQ(dos_get_env("VISTREL_TEST_VAR"), "");
    const char* comspec = std::getenv("COMSPEC");
    if (!comspec) {
        EXPECT_FALSE(dos_get_env("COMSPEC").empty());
    }
}
