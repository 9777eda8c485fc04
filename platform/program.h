// Program start and end of the virtual PC, for the door, for command-line
// tools and for services.
//
// Every end of the program (return from the main procedure, program_exit
// with a code, the input/output error exit, SIGHUP/SIGTERM/SIGINT) runs the
// installed end-of-program handlers, newest first, each once, then the
// platform's own restore steps (host terminal, screen dump), and unwinds to
// run_program as ProgramEnd.  In tests the same unwinding reaches the test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ProgramEnd {
    int exit_code;
};

using ExitHandler = void (*)();

// Installs a handler that runs before every handler installed earlier.
void push_exit_handler(ExitHandler handler);

// Ends the program with the exit code: handlers, restore, then ProgramEnd.
// A handler that ends the program itself continues the chain with its code.
[[noreturn]] void program_exit(int exit_code);

// The exit code that the program ends with (inside handlers: the code given).
int program_exit_code();

// A restore step of the platform itself (terminal, screen dump); runs after
// every exit handler, in the order registered, once per program end.
void add_platform_restore(void (*restore)());

// Ends the program when a terminating signal arrived since the last check.
void program_check_signals();
// The signal that ended the program ("SIGHUP", "SIGTERM", "SIGINT"), or
// empty when none did.
std::string_view program_end_signal_name();

// Command line of the program (ParamStr): argument 0 is the program name.
const std::vector<std::string>& program_arguments();

// A program's answer to `--help` or `--version` as its only argument: the
// text (UTF-8) on standard output before the virtual PC starts, so that no
// terminal is taken and no file is read.  True when it answered.
bool program_answered_help(int argc, char** argv, std::string_view help, std::string_view version);

// Starts the virtual PC (vectors, devices, console, signals) and runs main.
// Returns the exit code.
int run_program(int argc, char** argv, void (*main_procedure)());
// As run_program for a command-line tool: the host console stays closed, so
// the tool's standard input, output and error stay the shell's, and the
// terminating signals keep their default actions.
int run_tool(int argc, char** argv, void (*main_procedure)());

// As run_tool for a program that serves until it is stopped: SIGHUP,
// SIGTERM and SIGINT end it in order (exit code 0) at its next wait on the
// host (host_wait), and SIGPIPE is ignored.
int run_service(int argc, char** argv, void (*main_procedure)());

// Makes a host directory (a Linux path, as typed on a command line) the
// program's current directory; the DOS error when it cannot be entered.
int program_change_dir(const std::string& host_dir);

// Starts the virtual PC's devices without a program, for tests: every
// platform handler installed anew, no exit handlers, no console.
void platform_reset();
