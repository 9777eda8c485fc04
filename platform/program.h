// Program start of the virtual PC, for command-line tools and for
// services; its end is in platform/host/program_end.h.  The door's start,
// with the machine's chips, is in platform/platform.h.
#pragma once

#include <string>
#include <vector>

#include "platform/host/program_end.h"

// Command line of the program (ParamStr): argument 0 is the program name.
const std::vector<std::string>& program_arguments();

// How a program starts: whether the terminating signals end it in order
// (at its next entry into the platform, exit code 0; else they keep their
// default actions), whether the host console opens, and the devices it
// powers on.
struct ProgramStart {
    bool signals_end_in_order;
    bool console;
    void (*install_devices)();
};
// Starts the virtual PC that way and runs main.  Returns the exit code.
int program_run(int argc, char** argv, void (*main_procedure)(), ProgramStart start);

// The PC of the tools: screen, keyboard and DOS, no serial hardware.
void program_install_dos_devices();

// Every platform handler installed anew by install_devices, no exit
// handlers, no console: a program's start, and a test's.
void program_reset(void (*install_devices)());

// A command-line tool: the host console stays closed, so the tool's
// standard input, output and error stay the shell's, and the terminating
// signals keep their default actions.
int run_tool(int argc, char** argv, void (*main_procedure)());

// As run_tool for a program that serves until it is stopped: SIGHUP,
// SIGTERM and SIGINT end it in order (exit code 0) at its next wait on the
// host (host_wait), and SIGPIPE is ignored.
int run_service(int argc, char** argv, void (*main_procedure)());

// Makes a host directory (a Linux path, as typed on a command line) the
// program's current directory; the DOS error when it cannot be entered.
int program_change_dir(const std::string& host_dir);
