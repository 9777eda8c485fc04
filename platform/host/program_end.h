// The end of the program, whatever ends it: return from the main
// procedure, program_exit with a code, the input/output error exit, or a
// terminating signal.  The installed end-of-program handlers run, newest
// first, each once, then the restore steps (host terminal, screen dump),
// and the program unwinds to its start as ProgramEnd.  In tests the same
// unwinding reaches the test.
#pragma once

#include <string_view>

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

// Notes a terminating signal (from its signal handler).
void program_signal_arrived(int signal_number);
// Ends the program when a terminating signal arrived since the last check.
void program_check_signals();
// The signal that ended the program ("SIGHUP", "SIGTERM", "SIGINT"), or
// empty when none did.
std::string_view program_end_signal_name();

// No handlers, no restore steps, no signal noted: a program's start.
void program_end_reset();
