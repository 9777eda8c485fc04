// The screen routines every page-service screen shares: the product's name
// and version, the page header, the command prompt, an error line with a
// key wait, upper case, and the fatal start-up error.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/text.h"

// "0.04 ß4" in code page 437, and the product name shown with it.
inline constexpr std::string_view program_version = "0.04 \xE1"
                                                    "4";
inline constexpr std::string_view program_name = "Vistrel";

// "Vistrel 0.04 ß4".
std::string version_line();

// A copy with a..z turned into A..Z; every other byte unchanged.
Text upper_case(std::string_view text);

// "** ERROR **" and the two lines on the local screen, then the door ends
// with exit code 0.
[[noreturn]] void fatal_error(std::string_view line1, std::string_view line2);

// Clear screen, "Vistrel 0.04 ß4 - " and the title, a 48-character rule.
void show_page_header(std::string_view title);

// "[Time Left: N min.] Command: " with no line end.
void show_command_prompt();

// Colour 12, the line, and a key wait.
void show_error_and_wait(std::string_view line);
