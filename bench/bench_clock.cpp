// The monotonic clock of a measured run, preloaded into the door by
// bench/instructions.  It moves on a fixed step at every reading, and by
// the real time the door spends blocked in poll() with a timeout.  So the
// timed work of a busy door (the screen drawn every 30 ms of output, the
// host looked at once a millisecond) comes as often per byte as at full
// speed, however slowly the door runs under the instruction counter, and
// the same on every run; while the door waits, its time passes as usual.
// The other clocks are the real ones.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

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

long long real_now_ns()
{
    static auto real_clock = real<ClockGettime>("clock_gettime");
    timespec now {};
    real_clock(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

long long virtual_ns = -1;

void blocked_for(long long since_ns)
{
    if (virtual_ns >= 0)
        virtual_ns += real_now_ns() - since_ns;
}

} // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now)
{
    static auto real_clock = real<ClockGettime>("clock_gettime");
    if (clock != CLOCK_MONOTONIC)
        return real_clock(clock, now);
    if (virtual_ns < 0)
        virtual_ns = real_now_ns();
    virtual_ns += step_ns;
    now->tv_sec = virtual_ns / 1000000000LL;
    now->tv_nsec = virtual_ns % 1000000000LL;
    return 0;
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout_ms)
{
    static auto real_poll = real<Poll>("poll");
    if (timeout_ms == 0)
        return real_poll(fds, count, 0);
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
    long long start_ns = real_now_ns();
    int ready = real_ppoll(fds, count, timeout, mask);
    blocked_for(start_ns);
    return ready;
}
