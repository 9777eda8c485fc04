// The kit's start-up and shutdown.
#pragma once

#include <string_view>

// The units the kit needs before start_door, in their order: the UART
// driver's ports closed, the serial layer's defaults, the multitasker found.
void start_door_units();

// Reads command line, control file and drop file, opens the line, probes for
// RIP and shows the environment; ends the door itself when it cannot go on.
void start_door(std::string_view control_file_name);
void door_exit_handler();
