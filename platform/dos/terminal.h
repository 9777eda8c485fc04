// Drawing the text screen on the host terminal: CP437 as UTF-8, attributes
// as SGR colours, only the cells that changed since the last draw, then the
// cursor's position and visibility.  Draws happen before host waits (at
// every wait that blocks, except a wait for room on a line; at most every
// 30 ms of busy output or of waits for room), never per character.  Without
// a terminal nothing is drawn.
#pragma once

// Draws on fd from now on (a terminal or, in tests, a pipe); the first draw
// repaints the whole screen.  -1 stops drawing.
void terminal_attach(int fd);
bool terminal_attached();

// Brings the terminal up to date with the screen now.
void terminal_draw();

// The next draw repaints every cell (after something else wrote on the
// terminal, e.g. a child program).
void terminal_invalidate();

// Rings the terminal's bell at the next draw.
void terminal_beep();
