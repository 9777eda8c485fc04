// Plug-in menu entries from the *.VLP descriptors in the door's directory,
// and the hand-off to a plug-in through out.inf and out.bat.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/host/text.h"

// Writes each descriptor's entry for the main menu, in directory order: hot
// key (11), ") " (9), menu text (3) and a line end, then "  (" (9) for the
// next entry.  The menu writes the first "  (" before and its Q entry after.
void show_plugin_entries();

// Hands the session to the first descriptor whose hot key is key: writes
// out.inf and out.bat and ends the program.  Returns when none matches, or
// after a message when the hand-off files cannot be written.
void start_plugin(std::uint8_t key);

// The descriptor's command line with %U %F %L %C %B %T filled in; in the
// values every character that means something to sh or COMMAND.COM is "_",
// the descriptor's own text stays as the sysop wrote it.
Text expand_plugin_macros(std::string_view command_line, std::int16_t minutes);
