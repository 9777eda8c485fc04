// The door program's main line around the kit: the page service's start-up,
// the title screen, the main menu with help and quit.
#pragma once

// Local start-up lines, then config.dat, dirlist.txt and user.dat.
void page_service_startup();

// The title screen (skipped after a plug-in), the caller's account, then the
// main menu until the caller leaves.
[[noreturn]] void run_main_menu();

// One pass of the menu: draws it, reads a key and acts on it.
void main_menu_once();

void show_title_screen();
void show_help();
[[noreturn]] void quit_door();
