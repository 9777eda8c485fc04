// The page script interpreter: one command per line, run on behalf of a
// visitor, with every file name confined to the page directory.
#pragma once

#include <cstdint>

#include "platform/text.h"

// The full path of the script to run; set before each run.
extern Text script_path;
// Set when the script ended with RUN: visit_file then holds the target and
// script_path its full path in the page directory.
extern bool script_chain;

// How long scripts have run since the caller was last waited for: one
// stretch spans the runs chained by RUN, and a key wait starts a new one.
struct ScriptBudget {
    bool started = false;
    std::uint32_t key_waits = 0;  // door_session.input.key_waits when it started
    std::uint32_t steps = 0;      // script lines run in it
    long long cpu_start_ms = 0;   // the processor time when it started
};
extern ScriptBudget script_budget;

// Runs the script named by script_path to its end, QUIT, RUN or an error.
// A script that runs too long without waiting for the caller is stopped
// with a message and a key wait, as after its other errors.
void run_page_script();

// The help command's scripts: vlhelp.scr in the door's directory and every
// script it hands over to with RUN.
void run_help_scripts();
