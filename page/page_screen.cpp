// The screen routines every page-service screen shares.
#include "page/page_screen.h"

#include "platform/program.h"
#include "session/console.h"
#include "session/status_line.h"

std::string version_line() { return std::string(version_line_cp437); }

Text upper_case(std::string_view text) { return Text(ascii_upper(text)); }

void fatal_error(std::string_view line1, std::string_view line2, std::string_view dos_path)
{
    local_report_line("** ERROR **");
    local_report_line(line1, dos_path);
    local_report_line(line2);
    program_exit(0);
}

void show_page_header(std::string_view title)
{
    set_colors(7, 0);
    clear_screen();
    door_output() << version_line() << " - ";
    set_colors(15, 0);
    door_output() << title << door_line_end;
    set_colors(8, 0);
    door_output() << std::string(48, '\xC4') << door_line_end;
}

void show_command_prompt()
{
    write_line("");
    set_foreground(9);
    write_text("[");
    set_foreground(11);
    write_text("Time Left: " + decimal_text(minutes_left()) + " min.");
    set_foreground(9);
    write_text("]");
    set_foreground(15);
    write_text(" Command: ");
}

void show_error_and_wait(std::string_view line)
{
    set_foreground(12);
    write_line(line);
    read_key();
}
