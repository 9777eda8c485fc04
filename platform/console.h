// The host console: the terminal that shows the local screen and gives the
// keyboard (DOORPC_CONSOLE, or standard input/output when they are a
// terminal and not a COM wire).  Raw mode while the program runs, restored
// on every end.
#pragma once

// Opens the console and registers the restore step; no terminal: nothing.
void console_open();
// True when a host terminal shows the screen.
bool console_present();
// Restores the host terminal; safe to call twice and on a dead descriptor.
void console_restore();
