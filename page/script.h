// The page script interpreter: one command per line, run on behalf of a
// visitor, with every file name confined to the page directory.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host/text.h"

struct Visit;

// How long scripts have run since the caller was last waited for: one
// stretch spans the runs chained by RUN, and a key wait starts a new one.
struct ScriptBudget {
    bool started = false;
    std::uint32_t key_waits = 0;  // door_session.input.key_waits when it started
    std::uint32_t steps = 0;      // script lines run in it
    long long cpu_start_ms = 0;   // the processor time when it started
    long long start_ms = 0;       // host_now_ms when it started
};

// Runs the script at visit.script_path, in the visit's page directory, to
// its end, QUIT, RUN or an error.  A script that runs too long without
// waiting for the caller is stopped with a message and a key wait, as after
// its other errors.  When it ended with RUN: the file of the page it names,
// to be shown or run next (empty: the page's index).
std::optional<Text> run_page_script(Visit& visit);

// The help command's scripts: vlhelp.scr in the door's directory and every
// script it hands over to with RUN.
void run_help_scripts();
