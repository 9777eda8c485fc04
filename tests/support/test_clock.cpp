/*
 * Stands in for clock_gettime, poll and ppoll, and passes calls on to the C library's own
 * versions, found with dlsym. All three share test_clock: its mode picks how time runs, the waits
 * add to passed_ns in software mode, and clock_gettime reads the sum back.
 */
#include "tests/support/test_clock.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cstdlib>

namespace {

constexpr long long ns_per_ms = 1000000;
constexpr long long ns_per_s = 1000000000;

enum class Mode { real, software, rate };

struct Clock {
    Mode mode = Mode::real;
    long long rate = 1;
    // The host's readings when the mode was set, and the time passed since.
    long long start_monotonic_ns = 0;
    long long start_wall_ns = 0;
    long long passed_ns = 0;
};
Clock test_clock;

// RTLD_NEXT finds the definition behind this one; calling the functions by name from here would
// come back to the replacements and never end.
template <class F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using ClockGettime = int (*)(clockid_t, timespec*);
using Poll = int (*)(pollfd*, nfds_t, int);
using Ppoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);

long long real_ns(clockid_t clock)
{
    static auto real_clock = real<ClockGettime>("clock_gettime");
    timespec now {};
    real_clock(clock, &now);
    return now.tv_sec * ns_per_s + now.tv_nsec;
}

void set_mode(Mode mode, long long rate)
{
    // The starting points come from the host's clocks, not from the readings of the mode before. A
    // rate below 1, such as the 0 that atoll gives for text without a number, becomes 1.
    test_clock = Clock{mode, rate < 1 ? 1 : rate, real_ns(CLOCK_MONOTONIC), real_ns(CLOCK_REALTIME), 0};
}

long long reading_ns(clockid_t clock, long long start_ns)
{
    if (test_clock.mode == Mode::software)
        return start_ns + test_clock.passed_ns;
    // At rate 10, 50 ms on the host read as 500 ms after the start.
    return start_ns + (real_ns(clock) - start_ns) * test_clock.rate;
}

// The timeout the host waits for a wait of timeout_ms on the test's clock.
int host_timeout_ms(int timeout_ms)
{
    if (test_clock.mode == Mode::software)
        return 0;
    // A negative timeout waits without end and zero does not wait, so neither is scaled.
    if (timeout_ms <= 0 || test_clock.mode == Mode::real)
        return timeout_ms;
    long long shorter = timeout_ms / test_clock.rate;
    // 5 ms at rate 10 would come to 0 and turn a waiting loop into a busy one, so at least 1 ms is
    // kept.
    return static_cast<int>(shorter > 0 ? shorter : 1);
}

void waited(int timeout_ms, int ready)
{
    // An event or an error leaves the clock still; only a wait that ran out takes time.
    if (test_clock.mode == Mode::software && ready == 0 && timeout_ms > 0)
        test_clock.passed_ns += timeout_ms * ns_per_ms;
}

#ifdef TEST_CLOCK_PRELOAD
[[gnu::constructor]] void rate_from_environment()
{
    if (const char* rate = std::getenv("VISTREL_TEST_CLOCK_RATE"))
        set_mode(Mode::rate, std::atoll(rate));
}
#endif

} // namespace

void test_clock_in_software(bool on) { set_mode(on ? Mode::software : Mode::real, 1); }
void test_clock_rate(long long rate) { set_mode(Mode::rate, rate); }
void test_clock_real() { set_mode(Mode::real, 1); }

extern "C" int clock_gettime(clockid_t clock, timespec* now)
{
    static auto real_clock = real<ClockGettime>("clock_gettime");
    long long ns = 0;
    if (test_clock.mode != Mode::real && clock == CLOCK_MONOTONIC)
        ns = reading_ns(clock, test_clock.start_monotonic_ns);
    else if (test_clock.mode != Mode::real && clock == CLOCK_REALTIME)
        ns = reading_ns(clock, test_clock.start_wall_ns);
    else
        return real_clock(clock, now);
    now->tv_sec = static_cast<time_t>(ns / ns_per_s);
    now->tv_nsec = static_cast<long>(ns % ns_per_s);
    return 0;
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout_ms)
{
    static auto real_poll = real<Poll>("poll");
    int ready = real_poll(fds, count, host_timeout_ms(timeout_ms));
    waited(timeout_ms, ready);
    return ready;
}

extern "C" int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    static auto real_ppoll = real<Ppoll>("ppoll");
    // Without a timeout there is nothing to shorten.
    if (!timeout || test_clock.mode == Mode::real)
        return real_ppoll(fds, count, timeout, mask);
    long long timeout_ms = timeout->tv_sec * 1000 + timeout->tv_nsec / ns_per_ms;
    int host_ms = host_timeout_ms(static_cast<int>(timeout_ms));
    timespec host {host_ms / 1000, host_ms % 1000 * ns_per_ms};
    int ready = real_ppoll(fds, count, &host, mask);
    waited(static_cast<int>(timeout_ms), ready);
    return ready;
}
