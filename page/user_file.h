// user.dat, as the door and the user editor share it: one 342-byte record
// per page owner after a record of defaults, the record's layout, and the
// reads, writes and lock that every change of the file goes through.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/host/text.h"

// One record of user.dat.  On disk each string of maximum N is a length
// byte and N character bytes; integers are little-endian.
// What account_flag says of a record: the defaults record; an account
// written before owners were known by their whole name, whose caller_name
// may be "FIRST REST" with the rest of the name run together and cut; an
// account whose caller_name is its owner's whole name.
inline constexpr std::uint8_t defaults_record_flag = 0;
inline constexpr std::uint8_t run_together_name_flag = 1;
inline constexpr std::uint8_t whole_name_flag = 2;

struct UserRecord {
    BoundedText<50> caller_name;  // owner's whole name in upper case, as the BBS gives it
    BoundedText<20> page_name;    // page directory name, unique in the file
    BoundedText<50> page_root;    // the page_roots slot chosen, cut to 50
    BoundedText<40> theme1;
    BoundedText<40> theme2;
    BoundedText<40> theme3;
    BoundedText<8> date_text;     // "00/00/00", never read
    std::int32_t max_space_kb = 0;
    BoundedText<40> reserved_text; // written empty, never read
    BoundedText<40> note;
    std::uint8_t account_flag = defaults_record_flag;
};

// The fields of the record, in their order on disk.
enum class UserField {
    caller_name, page_name, page_root, theme1, theme2, theme3,
    date_text, max_space_kb, reserved_text, note, account_flag,
};

constexpr std::uint16_t user_record_size = 342;
using UserRecordBytes = std::array<std::uint8_t, user_record_size>;

inline constexpr std::string_view user_file_name = "user.dat";

// The record in its on-disk layout (unused character bytes zero), and back.
UserRecordBytes encode_user_record(const UserRecord& record);
UserRecord decode_user_record(const UserRecordBytes& bytes);
// Lays one field of record into bytes as encode_user_record does; every
// other byte stays as it is.
void encode_user_field(UserRecordBytes& bytes, const UserRecord& record, UserField field);
// The characters of a string field straight from the bytes (a length byte
// above the field's maximum is cut to the maximum, as when decoding).
std::string_view user_field_text(const UserRecordBytes& bytes, UserField field);

// An owner's name as caller_name keeps it: the whole name as the BBS gives
// it, in upper case without outer spaces, cut to the field's 50 characters.
BoundedText<50> record_name_of(std::string_view whole_name);
// The owner's name straight from a record's bytes, without outer spaces,
// and the record's account_flag.
std::string_view record_owner_name(const UserRecordBytes& bytes);
std::uint8_t record_flag(const UserRecordBytes& bytes);

// The defaults record that a missing user.dat is re-created with: every
// byte zero but the allowance of 256 KB that new accounts copy.
UserRecord defaults_record();

// Opens user.dat for reading and writing and takes the lock that account
// creation holds, which keeps every other node and editor out until the
// file is closed.  Everything done to the file meanwhile must go through
// this one RecordFile: closing any other descriptor of user.dat in the
// program would let go of the lock.
int open_user_file_locked(RecordFile& file);

// The number of whole records, and whether the file ends on a record boundary.
int count_user_records(RecordFile& file, std::int32_t& count, bool& whole);

int read_user_bytes(RecordFile& file, std::int32_t n, UserRecordBytes& bytes);
int write_user_bytes(RecordFile& file, std::int32_t n, const UserRecordBytes& bytes);
// Replaces record n, which holds old_bytes, with new_bytes; when the write
// fails part way (a full disk), old_bytes are written back, so the record
// is as it was.  The error of the write.
int rewrite_user_bytes(RecordFile& file, std::int32_t n, const UserRecordBytes& old_bytes,
                       const UserRecordBytes& new_bytes);
