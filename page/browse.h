// Page browsing: the address dialogue, finding the page under the page
// roots, its index (script, screen or file list), screens, scripts and the
// download offer with the remote transfer or the local copy.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

// The current page address, shared with the script interpreter and the help
// command: root, page directory under it, and a file in it (empty: index).
extern Text visit_root;
extern Text visit_page;
extern Text visit_file;

// Reads an address, resolves it and shows, runs or offers what it names;
// returns to the main menu.
void go_to_page();

// True when one of the non-empty page-root slots equal to root (without
// regard to case) holds an entry without extension named page (any case).
bool find_page(std::string_view root, std::string_view page);

// visit_root + "\" + visit_page.
std::string visit_directory();
