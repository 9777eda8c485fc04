// The page service's data files: config.dat (the sysop's settings),
// dirlist.txt (the page roots) and user.dat (one 342-byte record per page
// owner after a record of defaults), the records loaded from them, and the
// operations that load, repair and search them.
#pragma once

#include <cstdint>
#include <string_view>

#include "page/dirlist.h"
#include "page/user_file.h"
#include "platform/host/text.h"

// config.dat: the sysop's settings, loaded once at start-up.
struct Config {
    Text sysop_name;
    Text bbs_name;
    Text locked_baud; // decimal text, "0" when not locked
    Text com_port;    // decimal text
};

// The caller's account: found in user.dat at the start of the session, or
// made by account creation.
struct Account {
    bool has_account = false;
    std::int32_t user_index = 0; // the record's number in user.dat
    UserRecord user;
};

// Start-up loaders: progress lines on the local screen; a missing or
// unreadable file ends the program through fatal_error.
Config load_config();
// Line n of dirlist.txt (1..20) is slot n - 1; empty slots are unused.
PageRoots load_page_roots();
// Opens user.dat once; a file that cannot be opened, or that holds no whole
// record, is re-created with only the defaults record.
void open_user_file();
void repair_user_file();

// The caller's account: the record that holds the caller's whole name
// (letter case and outer spaces aside).  When none does, a record of the
// earlier kind (run_together_name_flag) that holds the name as the door
// knew callers by then, first name, a space and the rest run together, is
// the caller's.  An account of the earlier kind found either way is marked
// as the caller's under the whole name (rewritten with user.dat locked;
// a file that cannot be written leaves it as it was), so that no other
// name reaches it from then on.  Without has_account when no record is
// the caller's.
Account find_caller_account(std::string_view whole_name, std::string_view run_together_name);

// Record n of user.dat.  A failure ends the program through the I/O error
// exit.
UserRecord read_user_record(std::int32_t n);
// The fields the setup screen edits (the theme lines and the note) from
// user into record n, with user.dat locked; the record's other bytes stay
// as they are in the file, so that a change the sysop made meanwhile is
// kept.  A failure ends the program through the I/O error exit, with the
// record as it was.
void write_setup_fields(std::int32_t n, const UserRecord& user);

// The number of whole records in user.dat (I/O error exit on failure).
std::int32_t user_record_count();

// True when a record of user.dat holds page_name, compared without regard
// to case.
bool page_name_taken(std::string_view page_name);

enum class AppendResult { appended, name_taken, refused };

// What account creation does for a new record while user.dat is locked.
using AccountStep = bool (*)(const UserRecord& user);
using AccountUndo = void (*)(const UserRecord& user);

// One step with user.dat locked against the other nodes: when no record
// holds user's page name, runs prepare (which refuses by returning false),
// then appends user and sets index to its number; when the record cannot
// be written, undo takes back what prepare made before the input/output
// error exit.  prepare must not wait for the caller.
AppendResult append_new_account(const UserRecord& user, std::int32_t& index, AccountStep prepare, AccountUndo undo);
