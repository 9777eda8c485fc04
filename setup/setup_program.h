// The setup program: creates config.dat with defaults when none can be
// read, shows the four settings, lets the sysop replace any of them and
// writes the file back on leaving.  Plain console output and keys only.
#pragma once

#include <string_view>

#include "platform/host/text.h"

struct SetupSettings {
    Text sysop_name;
    Text bbs_name;
    Text locked_baud; // decimal text, "0" when not locked
    Text com_port;    // decimal text
};

// Written when config.dat is created.
inline const SetupSettings setup_defaults {"Unknown! Set Me", "Unknown! Set Me", "38400", "3"};

// Writes the four settings as CR LF lines; a failure ends the program
// through the input/output error exit.
void write_config_file(std::string_view name, const SetupSettings& settings);

// The whole program; ends it with exit code 0 after saving or after the
// sysop declines to create a missing file.
[[noreturn]] void run_setup();
