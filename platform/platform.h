// Assembly of the virtual PC of the door: the tools' PC (program.h) with
// the machine's serial hardware, and the door's program start.
#pragma once

#include "platform/program.h"

// Installs every platform interrupt handler and resets every device model
// (screen, keyboard, DOS, ports, chips, resident driver) to power-on state.
void platform_install_devices();

// Starts the door's virtual PC (vectors, devices, console, signals) and runs
// main.  Returns the exit code.
int run_program(int argc, char** argv, void (*main_procedure)());

// Starts the virtual PC's devices without a program, for tests: every
// platform handler installed anew, no exit handlers, no console.
void platform_reset();
