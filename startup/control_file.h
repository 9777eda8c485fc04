// The door's command-line switches and its control file (DOOR.CTL, or
// kestrad.ctl), read into door_session before any drop file; and the
// start-up error messages shown on the local console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/text.h"

// Names used when the control file has no SYSOPFIRST, SYSOPLAST or BBSNAME.
inline constexpr std::string_view default_sysop_first_name = "System";
inline constexpr std::string_view default_sysop_last_name = "Operator";
inline constexpr std::string_view default_bbs_name = "Vistrel BBS";

inline constexpr std::string_view fallback_control_file_name = "kestrad.ctl";

// Exit code after "Configuration file, ..., is missing!": not 0, so that the
// BBS log shows that the door did not run.
inline constexpr int missing_control_file_exit_code = 1;

enum class DropFileOverride : std::uint8_t { keep, local_logon, maintenance_run };

// Start-up state of the command line that only the control-file reading uses.
struct CommandLineOptions {
    BoundedText<2> control_file_suffix;
    DropFileOverride drop_file_override = DropFileOverride::keep;
};
extern CommandLineOptions command_line_options;

// Command line, control file, plug-in probe; ends the door on a fatal error.
void read_control_file(std::string_view control_file_name);
void parse_command_line();

// directory + base name + suffix + extension ("DOOR.CTL", "2" -> "DOOR2.CTL").
std::string apply_control_file_suffix(std::string_view name, std::string_view suffix);

// Word n (from 1) of a control-file line, words split by runs of spaces,
// upper-cased and cut to 80 characters; empty when the line has fewer words.
std::string line_word(std::string_view line, int n);
// The line after its first word and the spaces around it, case kept, cut to 80.
std::string line_rest(std::string_view line);

// Two bells, "ERROR: " + message, two bells, then a 2-second pause.
void show_startup_error(std::string_view message);
// show_startup_error, then the door ends with exit code 0.
[[noreturn]] void stop_on_startup_error(std::string_view message);

// Numbers of the control file and the command line, narrowed to their
// field's width (the low bits are kept).  Drop files and out.inf take
// saturated_number instead: a value too big for its field is its largest.
inline std::uint8_t number_8bit(std::string_view text) { return static_cast<std::uint8_t>(parse_number(text)); }
inline std::int16_t number_16bit(std::string_view text) { return static_cast<std::int16_t>(parse_number(text)); }
