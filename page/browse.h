// Page browsing: the visit of an address, the address dialogue, finding the
// page under the page roots, its index (script, screen or file list),
// screens, scripts and the download offer with the remote transfer or the
// local copy.
#pragma once

#include <string>
#include <string_view>

#include "page/data_files.h"
#include "page/script.h"
#include "platform/host/text.h"

// The address being visited and the scripts run for it: the page root, the
// page directory under it and a file in it (empty: the page's index), the
// full path of the script being run, and how long the visit's scripts have
// run without waiting for the caller.  The help command's scripts are a
// visit of the door's own directory.
struct Visit {
    Text root;
    Text page;
    Text file;
    Text script_path;
    ScriptBudget script_budget;
};

// Reads an address, resolves it under page_roots and shows, runs or offers
// what it names, with transfers as config sets them; returns to the main
// menu.
void go_to_page(const Config& config, const PageRoots& page_roots);

// True when one of the non-empty slots of page_roots equal to root (without
// regard to case) holds an entry without extension named page (any case).
bool find_page(const PageRoots& page_roots, std::string_view root, std::string_view page);

// The visit's root + "\" + page.
std::string visit_directory(const Visit& visit);
