// The host console: the terminal that shows the local screen and gives the
// keyboard (DOORPC_CONSOLE, or standard input/output when they are a
// terminal and not a COM wire).  Raw mode while the program runs, restored
// on every end.
#pragma once

#include <string_view>

// Opens the console and registers the restore step; no terminal: nothing.
void console_open();
// True when a host terminal shows the screen.
bool console_present();
// Restores the host terminal; safe to call twice and on a dead descriptor.
// The screen stays as it stands, the cursor on the row after its last text.
void console_restore();

// A line of code page 437 that says why the program stops (a start-up
// error, a fatal error, the input/output error exit).  When the program runs
// without a console terminal (a host's stdio, </dev/null, a service), it
// also goes to standard error as UTF-8, for the host's log; never when
// standard error is a COM port's line, where the caller would see it.
void console_report_line(std::string_view line);
// Hears every report line as well, console or not (the door's log); nullptr
// for none.  platform_reset removes it.
void console_set_report_listener(void (*listener)(std::string_view line));
