// The monotonic clock of a measured run, preloaded into the door by
// bench/instructions.  It moves on a fixed step at every reading, and by
// the real time the door spends blocked in poll() with a timeout.  So the
// timed work of a busy door (the screen drawn every 30 ms of output, the
// host looked at once a millisecond) comes as often per byte as at full
// speed, however slowly the door runs under the instruction counter, and
// the same on every run; while the door waits, its time passes as usual.
// The other clocks are the real ones.  With a paced caller (bench_clock.h)
// the door's waits move the clock as the harness answers them instead.
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "bench/bench_clock.h"

namespace {

// About what the bytes of a busy display between two readings of the
// clock cost the door at full speed.
constexpr long long step_ns = 5000;

using ClockGettime = int (*)(clockid_t, timespec*);
using Poll = int (*)(pollfd*, nfds_t, int);
using Ppoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);

template <class F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

constexpr long long ns_per_s = 1000000000LL;

long long real_ns(clockid_t clock)
{
    static auto real_clock = real<ClockGettime>("clock_gettime");
    timespec now {};
    real_clock(clock, &now);
    return now.tv_sec * ns_per_s + now.tv_nsec;
}

long long real_now_ns() { return real_ns(CLOCK_MONOTONIC); }

long long virtual_ns = -1;
// With a paced caller the time of day follows the door's clock too, from
// a whole second, and the door's clock starts at a whole second: timed work
// falls on the same readings on every run.
long long wall_at_start_ns = -1;
long long virtual_at_start_ns = -1;

void blocked_for(long long since_ns)
{
    if (virtual_ns >= 0)
        virtual_ns += real_now_ns() - since_ns;
}

// The record shared with a paced caller's harness; null without one.
BenchClockShare* paced_share()
{
    static BenchClockShare* share = [] {
        const char* fd = getenv(bench_clock_share_variable);
        if (!fd)
            return static_cast<BenchClockShare*>(nullptr);
        void* at = mmap(nullptr, sizeof(BenchClockShare), PROT_READ | PROT_WRITE, MAP_SHARED, atoi(fd), 0);
        return at == MAP_FAILED ? nullptr : static_cast<BenchClockShare*>(at);
    }();
    return share;
}

void start_clock()
{
    virtual_ns = real_now_ns();
    if (!paced_share())
        return;
    virtual_ns -= virtual_ns % ns_per_s;
    virtual_at_start_ns = virtual_ns;
    wall_at_start_ns = real_ns(CLOCK_REALTIME);
    wall_at_start_ns -= wall_at_start_ns % ns_per_s;
}

// A wait of timeout_ms in lockstep with the harness: look() is the poll
// without waiting.  The wait ends when a look finds a descriptor ready, or
// when the harness has moved the clock to the wait's end.
template <class Look>
int paced_wait(BenchClockShare& share, int timeout_ms, Look look)
{
    static int wake_fd = atoi(getenv(bench_clock_wake_variable));
    int ready = look();
    if (ready != 0)
        return ready;
    if (virtual_ns < 0)
        start_clock();
    long long deadline = timeout_ms < 0 ? LLONG_MAX : virtual_ns + timeout_ms * 1000000LL;
    share.deadline_ns.store(deadline);
    for (;;) {
        share.virtual_ns.store(virtual_ns);
        share.asks.fetch_add(1);
        char answer;
        while (read(wake_fd, &answer, 1) < 0 && errno == EINTR) {
        }
        virtual_ns = share.virtual_ns.load();
        ready = look();
        if (ready != 0 || virtual_ns >= deadline)
            return ready;
    }
}

} // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now)
{
    static auto real_clock = real<ClockGettime>("clock_gettime");
    long long ns;
    if (clock == CLOCK_MONOTONIC) {
        if (virtual_ns < 0)
            start_clock();
        virtual_ns += step_ns;
        ns = virtual_ns;
    } else if (clock == CLOCK_REALTIME && paced_share()) {
        if (virtual_ns < 0)
            start_clock();
        ns = wall_at_start_ns + virtual_ns - virtual_at_start_ns;
    } else {
        return real_clock(clock, now);
    }
    now->tv_sec = ns / ns_per_s;
    now->tv_nsec = ns % ns_per_s;
    return 0;
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout_ms)
{
    static auto real_poll = real<Poll>("poll");
    if (timeout_ms == 0)
        return real_poll(fds, count, 0);
    if (BenchClockShare* share = paced_share())
        return paced_wait(*share, timeout_ms, [&] { return real_poll(fds, count, 0); });
    long long start_ns = real_now_ns();
    int ready = real_poll(fds, count, timeout_ms);
    blocked_for(start_ns);
    return ready;
}

extern "C" int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    static auto real_ppoll = real<Ppoll>("ppoll");
    if (timeout && timeout->tv_sec == 0 && timeout->tv_nsec == 0)
        return real_ppoll(fds, count, timeout, mask);
    if (BenchClockShare* share = paced_share()) {
        int timeout_ms = timeout ? static_cast<int>(timeout->tv_sec * 1000 + timeout->tv_nsec / 1000000) : -1;
        timespec zero {};
        return paced_wait(*share, timeout_ms, [&] { return real_ppoll(fds, count, &zero, mask); });
    }
    long long start_ns = real_now_ns();
    int ready = real_ppoll(fds, count, timeout, mask);
    blocked_for(start_ns);
    return ready;
}
