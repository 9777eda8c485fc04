// dirlist.txt, the sysop's list of page roots, as the door and the user
// editor read it: one root directory a line, the first 20 lines used.
#pragma once

#include <array>
#include <cstddef>

#include "platform/host/text.h"

constexpr std::size_t page_root_slots = 20;
// Slot n of dirlist.txt (1..20) is roots[n - 1]; empty slots are unused.
using PageRoots = std::array<Text, page_root_slots>;

// Reads lines 1 to 20 of dirlist.txt into roots and the number of lines
// read into lines (an empty file counts as one empty line); the DOS error
// of the open or of a line read.
int read_page_roots(PageRoots& roots, std::size_t& lines);
