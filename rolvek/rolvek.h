// rolvek, the user editor of the door: one verb per run on the user.dat of
// the door directory (list, show, set, defaults, remove), quiet on success,
// a one-line message on the error stream otherwise.
#pragma once

#include <ostream>
#include <string>
#include <vector>

constexpr int rolvek_ok = 0;
constexpr int rolvek_usage_error = 1; // the command line or a value
constexpr int rolvek_file_error = 2;  // user.dat, dirlist.txt or a page directory

// Runs the command line (without the program name); the exit code.
int run_rolvek(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
