// The product's name and version, as the door's title shows them; also for
// the setup program and the user editor.
#pragma once

#include <string_view>

// "0.04 ß4" in code page 437, and the product name shown with it.
inline constexpr std::string_view program_version = "0.04 \xE1"
                                                    "4";
inline constexpr std::string_view program_name = "Vistrel";
// "Vistrel 0.04 ß4" in code page 437.
inline constexpr std::string_view version_line_cp437 = "Vistrel 0.04 \xE1"
                                                       "4";
