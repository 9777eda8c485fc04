// The caller's inactivity limit (INACTIVITY in the control file): a remote
// session in which no key has come for that many minutes is warned, then
// ended, from within the key wait.
#pragma once

#include <cstdint>
#include <string>

#include "session/status_line.h"

// One key wait as the limit sees it: when it began and whether the caller
// has been warned in it.
struct InactivityWatch {
    TimeOfDay began;
    bool warned = false;
};

// The watch of a key wait that begins now.
InactivityWatch inactivity_watch_begin();

// Seconds into an idle wait at which the warning comes: a minute before the
// end, or halfway for a limit of one minute; the limit itself in seconds.
std::int32_t inactivity_warning_s(std::uint16_t limit_minutes);

// The warning line, naming the seconds that are left.
std::string inactivity_warning_text(std::int32_t seconds_left);

// Warns the caller once the warning is due and ends the session (a line
// end on both sides, exit code 0) once the limit is reached.  Nothing in a
// local session or with the limit 0.
void check_inactivity(InactivityWatch& watch);

// Seconds on the DOS clock until check_inactivity has its next step to do
// (0 when it has one now); -1 when it has none.
std::int32_t seconds_until_inactivity_step(const InactivityWatch& watch);
