// The door program's main line around the kit: what it holds for the
// session, the page service's start-up, the title screen, the main menu
// with help and quit.
#pragma once

#include "page/data_files.h"

// What the main line holds for the session and hands to the screens that
// use it: the sysop's settings and the page roots loaded at start-up, and
// the caller's account.
struct PageService {
    Config config;
    PageRoots page_roots;
    Account account;
};

// Local start-up lines, then config.dat, dirlist.txt and user.dat.
PageService page_service_startup();

// The title screen (skipped after a plug-in), the caller's account, then the
// main menu until the caller leaves.
[[noreturn]] void run_main_menu(PageService& service);

// One pass of the menu: draws it, reads a key and acts on it.
void main_menu_once(PageService& service);

void show_title_screen();
void show_help();
[[noreturn]] void quit_door();
