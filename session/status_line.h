// The status line on the last local row (caller, title and node, the clock
// of the remaining time), the time keeping behind it and the time limit.
#pragma once

#include <cstdint>

struct Elapsed {
    std::uint16_t hours = 0;
    std::uint16_t minutes = 0;
    std::uint16_t seconds = 0;
};

struct TimeOfDay {
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
};

// Time from start to now on the DOS clock; a now earlier in the day than
// the start counts as the next day (the session passed midnight once).
Elapsed elapsed_between(TimeOfDay start, TimeOfDay now);
// Time passed since the session's start time, by the DOS clock.
Elapsed elapsed_since_start();
// minutes_allowed + minutes_adjust less the whole minutes elapsed.
std::int16_t minutes_left();

// Ends the session (a line end on both sides, exit code 0) when fewer than
// min_minutes_left minutes are left and the time limit is enforced.
void check_time_limit();
// Seconds on the DOS clock until check_time_limit would end the session
// (0 when it would now); -1 when the time limit is not enforced.
std::int32_t seconds_until_time_limit();

void refresh_status_line();
// F1: the function-key help on the status line, or back to the name and title.
void toggle_status_help();
