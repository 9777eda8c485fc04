// The page service's data files: config.dat (the sysop's settings),
// dirlist.txt (the page roots) and user.dat (one 342-byte record per page
// owner after a record of defaults), the state loaded from them, and the
// operations that load, repair and search them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/text.h"

// One record of user.dat.  On disk each string of maximum N is a length
// byte and N character bytes; integers are little-endian.
struct UserRecord {
    BoundedText<50> caller_name;  // owner's name in upper case: "FIRST LAST"
    BoundedText<20> page_name;    // page directory name, unique in the file
    BoundedText<50> page_root;    // the page_roots slot chosen, cut to 50
    BoundedText<40> theme1;
    BoundedText<40> theme2;
    BoundedText<40> theme3;
    BoundedText<8> date_text;     // "00/00/00", never read
    std::int32_t max_space_kb = 0;
    BoundedText<40> reserved_text; // written empty, never read
    BoundedText<40> note;
    bool account_flag = false;    // 1 in accounts, 0 in the defaults record
};

constexpr std::uint16_t user_record_size = 342;
using UserRecordBytes = std::array<std::uint8_t, user_record_size>;

// The record in its on-disk layout (unused character bytes zero), and back.
UserRecordBytes encode_user_record(const UserRecord& record);
UserRecord decode_user_record(const UserRecordBytes& bytes);

constexpr std::size_t page_root_slots = 20;

extern Text config_sysop_name;
extern Text config_bbs_name;
extern Text config_locked_baud; // decimal text, "0" when not locked
extern Text config_com_port;    // decimal text
// Slot n of dirlist.txt (1..20) is page_roots[n - 1]; empty slots are unused.
extern std::array<Text, page_root_slots> page_roots;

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

// Record n of user.dat into or out of current_user; n equal to the record
// count appends.  A failure ends the program through the I/O error exit.
void read_user_record(std::int32_t n);
void write_user_record(std::int32_t n);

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
