// The kit's start-up and shutdown.
#pragma once

#include <string_view>

// Reads command line, control file and drop file, opens the line, probes for
// RIP and shows the environment; ends the door itself when it cannot go on.
void start_door(std::string_view control_file_name);
void door_exit_handler();
