// The page service's data files: config.dat (the sysop's settings),
// dirlist.txt (the page roots) and user.dat (one 342-byte record per page
// owner after a record of defaults), the state loaded from them, and the
// operations that load, repair and search them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "page/dirlist.h"
#include "page/user_file.h"
#include "platform/text.h"

extern Text config_sysop_name;
extern Text config_bbs_name;
extern Text config_locked_baud; // decimal text, "0" when not locked
extern Text config_com_port;    // decimal text
// Slot n of dirlist.txt (1..20) is page_roots[n - 1]; empty slots are unused.
extern PageRoots page_roots;

// The one record buffer of every user.dat read and write.
extern UserRecord current_user;
extern std::int32_t current_user_index;
extern bool has_account;

// Start-up loaders: progress lines on the local screen; a missing or
// unreadable file ends the program through fatal_error.
void load_config();
void load_page_roots();
// Opens user.dat once; a file that cannot be opened, or that holds no whole
// record, is re-created with only the defaults record.
void open_user_file();
void repair_user_file();

// Finds the record whose caller_name equals upper case "first last": sets
// has_account and current_user_index.
void find_caller_account(std::string_view first_name, std::string_view last_name);

// Record n of user.dat into current_user.  A failure ends the program
// through the I/O error exit.
void read_user_record(std::int32_t n);
// The fields the setup screen edits (the theme lines and the note) from
// current_user into record n, with user.dat locked; the record's other
// bytes stay as they are in the file, so that a change the sysop made
// meanwhile is kept.  A failure ends the program through the I/O error
// exit, with the record as it was.
void write_setup_fields(std::int32_t n);

// The number of whole records in user.dat (I/O error exit on failure).
std::int32_t user_record_count();

// True when a record of user.dat holds page_name, compared without regard
// to case.  Leaves the last record read in current_user.
bool page_name_taken(std::string_view page_name);

enum class AppendResult { appended, name_taken, refused };

// One step with user.dat locked against the other nodes: when no record
// holds current_user's page name, runs prepare (which refuses by returning
// false), then appends current_user and sets current_user_index to its
// number; when the record cannot be written, undo takes back what prepare
// made before the input/output error exit.  prepare must not wait for the
// caller.
AppendResult append_new_account(bool (*prepare)(), void (*undo)());
