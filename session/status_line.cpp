// The status line is drawn on the local screen only, with the window
// widened to the whole screen for the time of the drawing.
#include "session/status_line.h"

#include <string>

#include "platform/dos/dos.h"
#include "platform/program.h"
#include "platform/dos/screen.h"
#include "serial/screen/video.h"
#include "session/console.h"
#include "session/door_log.h"
#include "session/door_session.h"

namespace {

constexpr int clock_column = 74;
constexpr std::string_view status_help_text =
    " F1=Help Toggle \xB3 F2=Chat \xB3 F7=+5Min \xB3 F8=-5Min \xB3 F10=Eject \xB3";

std::int32_t seconds_of(const Elapsed& e) { return e.hours * 3600 + e.minutes * 60 + e.seconds; }

// Drawing state kept while the status line is drawn.
struct SavedLocal {
    int column;
    int row;
    std::uint16_t fore;
    std::uint16_t back;
};

SavedLocal begin_status_drawing()
{
    DoorSession& s = door_session;
    SavedLocal saved {crt_where_x(), crt_where_y(), s.screen.local_fore, s.screen.local_back};
    cursor_off();
    crt_window(1, 1, screen_width, s.settings.screen_rows);
    set_local_fore(s.settings.status_fore);
    set_local_back(s.settings.status_back);
    return saved;
}

void end_status_drawing(const SavedLocal& saved)
{
    DoorSession& s = door_session;
    set_local_fore(saved.fore);
    set_local_back(saved.back);
    crt_window(1, 1, screen_width, s.settings.screen_rows - 1);
    crt_goto_xy(saved.column, saved.row);
    if (!s.settings.local_screen_off)
        cursor_on();
}

// Writes on the status row from the column, never into the last column, so
// that the whole-screen window never scrolls.
void status_write(int column, std::string_view text)
{
    crt_goto_xy(column, door_session.settings.screen_rows);
    std::size_t room = static_cast<std::size_t>(screen_width - column);
    crt_write(text.substr(0, room));
}

void clear_status_row_from(int column)
{
    crt_goto_xy(column, door_session.settings.screen_rows);
    crt_clr_eol();
}

void draw_name_and_title()
{
    DoorSession& s = door_session;
    clear_status_row_from(1);
    status_write(1, std::string(s.caller.first_name) + " " + std::string(s.caller.last_name));
    std::string title = std::string(s.screen.door_title) + " - Node " + std::to_string(s.caller.node_number);
    status_write(40 - static_cast<int>(title.size()) / 2, title);
}

std::string two_digits(std::int32_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

void draw_clock()
{
    DoorSession& s = door_session;
    std::int32_t remaining = (s.caller.minutes_allowed + s.time.minutes_adjust) * 60 - seconds_of(elapsed_since_start());
    std::int16_t seconds = static_cast<std::int16_t>(remaining % 60);
    if (seconds == s.status.last_seconds)
        return;
    clear_status_row_from(clock_column);
    status_write(clock_column, std::to_string(remaining / 60) + ":" + two_digits(remaining % 60));
    s.status.last_seconds = seconds;
}

} // namespace

Elapsed elapsed_between(TimeOfDay start, TimeOfDay now)
{
    std::int32_t hour = now.hour < start.hour ? now.hour + 24 : now.hour;
    std::int32_t d = (hour * 3600 + now.minute * 60 + now.second)
        - (start.hour * 3600 + start.minute * 60 + start.second);
    Elapsed e;
    e.hours = static_cast<std::uint16_t>(d / 3600);
    d -= (d / 3600) * 3600;
    e.minutes = static_cast<std::uint16_t>(d / 60);
    e.seconds = static_cast<std::uint16_t>(d - (d / 60) * 60);
    return e;
}

Elapsed elapsed_since_start()
{
    TimeOfDay now;
    std::uint16_t hundredths = 0;
    dos_get_time(now.hour, now.minute, now.second, hundredths);
    const DoorSession& s = door_session;
    return elapsed_between({s.time.start_hour, s.time.start_minute, s.time.start_second}, now);
}

std::int16_t minutes_left()
{
    const DoorSession& s = door_session;
    Elapsed e = elapsed_since_start();
    return static_cast<std::int16_t>(s.caller.minutes_allowed + s.time.minutes_adjust - (e.hours * 60 + e.minutes));
}

void check_time_limit()
{
    DoorSession& s = door_session;
    if (minutes_left() < s.time.min_minutes_left && s.time.time_limit_enforced) {
        door_log_end_reason("time-up");
        cursor_on();
        write_line("");
        program_exit(0);
    }
}

std::int32_t seconds_until_time_limit()
{
    const DoorSession& s = door_session;
    if (!s.time.time_limit_enforced)
        return -1;
    // The session ends once the whole minutes elapsed exceed the minutes
    // allowed less min_minutes_left.
    std::int32_t end_s = (s.caller.minutes_allowed + s.time.minutes_adjust - s.time.min_minutes_left + 1) * 60;
    std::int32_t left = end_s - seconds_of(elapsed_since_start());
    return left > 0 ? left : 0;
}

void refresh_status_line()
{
    DoorSession& s = door_session;
    SavedLocal saved = begin_status_drawing();
    if (s.status.redraw_pending) {
        draw_name_and_title();
        s.status.redraw_pending = false;
        s.status.last_seconds = 999;
    }
    check_time_limit();
    draw_clock();
    end_status_drawing(saved);
}

void toggle_status_help()
{
    DoorSession& s = door_session;
    s.status.last_seconds = 999;
    SavedLocal saved = begin_status_drawing();
    clear_status_row_from(1);
    status_write(1, status_help_text);
    end_status_drawing(saved);
    if (!s.status.help_shown) {
        s.status.help_shown = true;
    } else {
        s.status.redraw_pending = true;
        s.status.help_shown = false;
    }
}
