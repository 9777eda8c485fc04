#include "session/door_session.h"

#include "platform/dos/dos.h"

DoorSession door_session;

void reset_session_state()
{
    DoorSession& s = door_session;
    s.screen.local_ansi = false;
    s.input.idle_pass = 0;
    s.input.in_chat = false;
    s.input.command_stack.clear();
    s.status.help_shown = false;
    s.status.redraw_pending = true;
    s.com.open = false;
}

void start_time_budget()
{
    TimeBudget& t = door_session.time;
    std::uint16_t hundredths = 0;
    dos_get_time(t.start_hour, t.start_minute, t.start_second, hundredths);
}

void reset_time_limit()
{
    TimeBudget& t = door_session.time;
    t.time_limit_enforced = true;
    t.minutes_adjust = 0;
    t.min_minutes_left = 1;
}

void reset_current_colors()
{
    door_session.screen.current_fore = door_session.settings.default_fore;
    door_session.screen.current_back = door_session.settings.default_back;
}

void set_door_title(std::string_view title) { door_session.screen.door_title = title; }
