// What the benchmark's clock library (bench_clock.cpp) and the harness of a
// paced caller (door_process.cpp) share when the caller reads at a rate of
// the door's own clock.  The door's waits then take no real time: a wait
// with nothing ready asks the harness, which moves the clock on (to its
// next read, or to the wait's end) and answers with a byte on the wake
// pipe; the door looks again.  So what the door sees, and when, is the same
// on every run, however slowly it runs.
#pragma once

#include <atomic>

struct BenchClockShare {
    std::atomic<long long> virtual_ns;  // the door's clock while it waits; the harness moves it
    std::atomic<long long> deadline_ns; // when the waiting poll times out (the largest value: never)
    std::atomic<unsigned> asks;         // waits asked so far; the harness answers each once
};

// Descriptors the door inherits: the shared record (a memfd) and the read
// end of the wake pipe, named by these variables.
constexpr const char* bench_clock_share_variable = "BENCH_CLOCK_SHARE_FD";
constexpr const char* bench_clock_wake_variable = "BENCH_CLOCK_WAKE_FD";
