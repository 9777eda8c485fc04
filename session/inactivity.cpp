// The caller's inactivity limit, checked on the passes of every key wait.
#include "session/inactivity.h"

#include "platform/dos/dos.h"
#include "platform/program.h"
#include "platform/host/text.h"
#include "session/console.h"
#include "session/door_log.h"
#include "session/door_session.h"

namespace {

TimeOfDay time_of_day()
{
    TimeOfDay now;
    std::uint16_t hundredths = 0;
    dos_get_time(now.hour, now.minute, now.second, hundredths);
    return now;
}

// Seconds the wait has been idle, by the DOS clock.
std::int32_t idle_seconds(const InactivityWatch& watch)
{
    const Elapsed e = elapsed_between(watch.began, time_of_day());
    return e.hours * 3600 + e.minutes * 60 + e.seconds;
}

// The limit in minutes when it applies to this session, else 0.
std::uint16_t limit_minutes()
{
    const DoorSession& s = door_session;
    return s.line.local_mode ? 0 : s.settings.inactivity_minutes;
}

} // namespace

// Each key wait begins its own watch, so a key that ends the wait also restarts the idle count and
// allows a new warning.
InactivityWatch inactivity_watch_begin() { return {time_of_day(), false}; }

std::int32_t inactivity_warning_s(std::uint16_t limit_minutes)
{
    const std::int32_t limit_s = std::int32_t {limit_minutes} * 60;
    // A limit of 10 gives 600 - 60 = 540 s. For a limit of 1 the same rule would give 0 and warn
    // at once, so it gives 30 s instead.
    return limit_minutes == 1 ? limit_s / 2 : limit_s - 60;
}

std::string inactivity_warning_text(std::int32_t seconds_left)
{
    return "WARNING: Inactivity timeout in " + decimal_text(seconds_left) + " seconds, press a key now to remain online.";
}

void check_inactivity(InactivityWatch& watch)
{
    const std::uint16_t limit = limit_minutes();
    if (limit == 0)
        return;
    const std::int32_t limit_s = std::int32_t {limit} * 60;
    const std::int32_t idle_s = idle_seconds(watch);
    // Tested before the warning, so a wait first checked after the limit ends unwarned. The reason
    // is noted before the exit because the first one given counts.
    if (idle_s >= limit_s) {
        door_log_end_reason("inactivity");
        write_line("");
        program_exit(0);
    }
    if (!watch.warned && idle_s >= inactivity_warning_s(limit)) {
        watch.warned = true;
        write_line("");
        // Names the time really left: with a limit of 10 and a check at 545 s, it says 55 seconds.
        write_line(inactivity_warning_text(limit_s - idle_s));
    }
}

std::int32_t seconds_until_inactivity_step(const InactivityWatch& watch)
{
    const std::uint16_t limit = limit_minutes();
    if (limit == 0)
        return -1;
    const std::int32_t due_s = watch.warned ? std::int32_t {limit} * 60 : inactivity_warning_s(limit);
    const std::int32_t left = due_s - idle_seconds(watch);
    // An overdue step gives 0, because a negative result would read as no step at all.
    return left > 0 ? left : 0;
}
