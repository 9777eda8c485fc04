// The door program's main line around the kit: the page service's start-up,
// the title screen, the main menu with help and quit, and the small routines
// every page-service screen uses (header, command prompt, upper case, the
// fatal start-up error).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text.h"

// "0.04 ß4" in code page 437, and the product name shown with it.
inline constexpr std::string_view program_version = "0.04 \xE1"
                                                    "4";
inline constexpr std::string_view program_name = "Vistrel";

// The key last read at the main menu, the title screen or the help screen.
extern std::uint8_t menu_key;

// The two lines fatal_error shows; each start-up step stores its own pair.
extern Text fatal_error_line1;
extern Text fatal_error_line2;

// A copy with a..z turned into A..Z; every other byte unchanged.
Text upper_case(std::string_view text);

// "** ERROR **" and the two lines on the local screen, then the door ends
// with exit code 0.
[[noreturn]] void fatal_error();

// Clear screen, "Vistrel 0.04 ß4 - " and the title, a 48-character rule.
void show_page_header(std::string_view title);

// "[Time Left: N min.] Command: " with no line end.
void show_command_prompt();

// Local start-up lines, then config.dat, dirlist.txt and user.dat.
void page_service_startup();

// The title screen (skipped after a plug-in), the caller's account, then the
// main menu until the caller leaves.
[[noreturn]] void run_main_menu();

// One pass of the menu: draws it, reads a key and acts on it.
void main_menu_once();

void show_title_screen();
void show_help();
[[noreturn]] void quit_door();
