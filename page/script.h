// The page script interpreter: one command per line, run on behalf of a
// visitor, with every file name confined to the page directory.
#pragma once

#include "platform/text.h"

// The full path of the script to run; set before each run.
extern Text script_path;
// Set when the script ended with RUN: visit_file then holds the target and
// script_path its full path in the page directory.
extern bool script_chain;

// Runs the script named by script_path to its end, QUIT, RUN or an error.
void run_page_script();

// The help command's scripts: vlhelp.scr in the door's directory and every
// script it hands over to with RUN.
void run_help_scripts();
