// The platform's clock kept in software for the life of a test's record:
// waits with nothing ready move it on by their timeout at once, so that
// simulated seconds pass in no time and every figure read from it is exact.
#pragma once

#include "tests/support/test_clock.h"

struct SoftwareClock {
    SoftwareClock() { test_clock_in_software(true); }
    ~SoftwareClock() { test_clock_in_software(false); }
    SoftwareClock(const SoftwareClock&) = delete;
    SoftwareClock& operator=(const SoftwareClock&) = delete;
};
