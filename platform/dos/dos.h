// DOS services of the virtual PC: files with the run time's semantics,
// DOS paths on the host file system, directory search, the environment, the
// clock, delays, the command interpreter and the input/output error exit.
//
// Every operation that can fail returns a DOS error number (0 = success):
// 2 file not found, 3 path not found, 4 too many open files, 5 access
// denied, 100 read error (past the end), 101 write error (disk full), 103
// file not open.  Code that does not test an outcome itself wraps the call
// in io_check, which ends the program through the input/output error exit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/text.h"

enum DosError : int {
    dos_ok = 0,
    dos_file_not_found = 2,
    dos_path_not_found = 3,
    dos_too_many_files = 4,
    dos_access_denied = 5,
    dos_read_error = 100,
    dos_write_error = 101,
    dos_file_not_open = 103,
    dos_not_open_for_input = 104,
    dos_not_open_for_output = 105,
};

// Ends the program with the error number as exit code; the exit handlers
// run and the local console shows "Runtime error NNN" and what it means.
[[noreturn]] void io_error_exit(int dos_error);
// What a DOS error number means, as the input/output error exit names it.
std::string_view dos_error_text(int dos_error);
inline void io_check(int dos_error)
{
    if (dos_error != dos_ok)
        io_error_exit(dos_error);
}

// ---- Paths

// The host path of a DOS path: "\" and "/" separate, "C:" is the host
// directory of DOORPC_DRIVE_C ("/" by default), every existing component is
// matched without regard to letter case; a relative path is relative to the
// current directory.  A last component that does not exist keeps its case.
// A path that starts with a separator is on C:; ".." at a drive's root stays
// there.  Empty when the drive has no host directory.
std::string dos_host_path(std::string_view dos_path);
// dos_host_path from the root: a relative one is joined to the current
// directory (and "." and ".." taken out), for a log that names files.
std::string dos_absolute_host_path(std::string_view dos_path);

// True when the DOS path, once resolved (symlinks followed, "." and ".."
// applied), names the directory dos_dir or something below it.  A path whose
// last component does not exist yet counts by its parent directory.
bool dos_path_inside(std::string_view dos_path, std::string_view dos_dir);

// Files open only when the host entry is a regular file: a pipe, socket or
// device (or a link to one) is not found for reading (2) and refused for
// creating (5), as a directory is (5); directory searches never list one.

// ---- Text files (one line at a time; CR LF, LF or CR end a line, Ctrl-Z ends the file)

struct TextFile {
    int fd = -1;
    bool writing = false;
    std::string buffer;   // read-ahead or pending output
    std::size_t pos = 0;  // next unread byte of buffer
    bool host_eof = false;
};

int text_open_read(TextFile& f, std::string_view name);   // Reset
int text_create(TextFile& f, std::string_view name);      // Rewrite
int text_open_append(TextFile& f, std::string_view name); // Append
// Reads up to the line end into line (cut to its maximum; the rest of the
// line is skipped); at the end of the file gives an empty line and dos_ok.
// One read takes in at most 64 KB of a line: what a longer line holds past
// that is read as the next line.
int text_read_line(TextFile& f, Text& line);
// Reads one byte; at the end of the file gives 26 (Ctrl-Z).
int text_read_char(TextFile& f, std::uint8_t& c);
// Takes every byte of the read-ahead (refilled first when it is used up),
// Ctrl-Z included, for a reader that goes through the file in blocks:
// empty at the end of the file or after a read fault.
std::string_view text_take_ahead(TextFile& f);
bool text_eof(TextFile& f);
int text_write(TextFile& f, std::string_view text);
int text_write_line(TextFile& f, std::string_view text); // text + CR LF
int text_close(TextFile& f);

// ---- Typed and untyped files (fixed records; untyped = record size 1)

struct RecordFile {
    int fd = -1;
    std::uint16_t record_size = 128;
};

int record_open(RecordFile& f, std::string_view name, std::uint16_t record_size);   // Reset, read and write
int record_open_read(RecordFile& f, std::string_view name, std::uint16_t record_size); // Reset, reading only
int record_create(RecordFile& f, std::string_view name, std::uint16_t record_size); // Rewrite
int record_seek(RecordFile& f, std::int32_t record);
// Reads or writes `count` records at the file position; a short read of a
// typed record is a read error (100).
int record_read(RecordFile& f, void* buffer, std::uint16_t count = 1);
int record_write(RecordFile& f, const void* buffer, std::uint16_t count = 1);
// BlockRead/BlockWrite: as many records as there are, the number done in done.
int record_block_read(RecordFile& f, void* buffer, std::uint16_t count, std::uint16_t& done);
int record_block_write(RecordFile& f, const void* buffer, std::uint16_t count, std::uint16_t& done);
int record_count(RecordFile& f, std::int32_t& count); // whole records in the file
int record_close(RecordFile& f);
// Holds an exclusive lock on the whole file until unlocked or closed, waiting
// for other programs (other door nodes) that hold it.
int record_lock(RecordFile& f);
int record_unlock(RecordFile& f);

// ---- Directories and names

int dos_erase(std::string_view name);
int dos_make_dir(std::string_view name);
// Removes an empty directory.
int dos_remove_dir(std::string_view name);
// Removes a directory and everything below it as "rm -r" does: a symlink
// is removed itself and never followed, so nothing outside the directory is
// touched; a name that is no directory (a file, a symlink) loses only that
// entry.  Goes on past an entry that cannot be removed and returns the
// first error.
int dos_remove_tree(std::string_view name);
int dos_rename(std::string_view from, std::string_view to);
// Sets a file's attributes as far as a host file holds them: a normal file
// becomes rw-r--r--, one with attr_read_only r--r--r--, less the umask
// either way, so that no set-user, set-group, sticky or execute bit stays.
// Only for regular files (5 for anything else).
int dos_set_attributes(std::string_view name, std::uint8_t attributes);

// Whole seconds since the file was last written, by the host clock
// (negative when its time lies ahead of the clock).
int dos_file_age_seconds(std::string_view name, std::int64_t& seconds);

constexpr std::uint8_t attr_read_only = 0x01;
constexpr std::uint8_t attr_hidden = 0x02;
constexpr std::uint8_t attr_system = 0x04;
constexpr std::uint8_t attr_volume = 0x08;
constexpr std::uint8_t attr_directory = 0x10;
constexpr std::uint8_t attr_archive = 0x20;
constexpr std::uint8_t attr_any = 0x3F;

struct SearchRec {
    std::uint8_t attr = 0;
    std::int32_t size = 0;
    std::uint32_t time = 0;  // packed DOS date and time
    std::string name;        // the host name as it is on disk
    // search state
    std::string host_dir;
    std::string pattern;
    std::uint8_t wanted = 0;
    std::size_t next = 0;
    std::vector<std::string> entries;
};

// DOS patterns with * and ?, matched without regard to case; normal files
// and archive files always match, hidden, system and directory entries only
// when asked for; names starting with a dot count as hidden; pipes, sockets
// and devices are not found (see the file opens above).  Entries come
// in directory order.  2 or 18 (no more files) when nothing is found.
constexpr int dos_no_more_files = 18;
int find_first(std::string_view pattern, std::uint8_t attributes, SearchRec& rec);
int find_next(SearchRec& rec);

// True when the name is a DOS device (CON, NUL, PRN, AUX, COM1..4, LPT1..3,
// CLOCK$), with or without extension.
bool dos_is_device_name(std::string_view name);

// ---- Environment, clock, delays

std::string dos_get_env(std::string_view name);
// Time of day of the local clock.
void dos_get_time(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second, std::uint16_t& hundredths);
// Waits ms milliseconds; the platform keeps serving devices meanwhile.
void dos_delay(std::uint16_t ms);
// The idle calls (INT 28h, INT 2Fh AX = 1680h, INT 15h AX = 1000h) wait on
// the host until a device has work, or a few milliseconds.  A program whose
// own next work is due when the clock begins its n-th next whole second
// (n >= 1; 0: now; negative: none due) lets them wait until then;
// dos_idle_brief goes back to the few milliseconds.
void dos_idle_until_second(std::int32_t n);
void dos_idle_brief();

// ---- Command interpreter

// What a child program may do, and where it keeps its scratch files.
// Negative values: no limit.
struct ChildLimits {
    // The largest file it may write, in bytes: the soft and the hard limit
    // both (RLIMIT_FSIZE), so that nothing it starts can lift it; a write
    // past it fails (SIGXFSZ is ignored).
    std::int64_t file_size_max = -1;
    // Seconds on the DOS clock after which it is ended like a child that
    // outlived its line: SIGTERM, then SIGKILL 2 s later.
    std::int32_t run_time_max_s = -1;
    // A DOS directory in which the child gets a new, empty scratch
    // directory of its own (".scratch.XXXXXX", hidden), named by TMPDIR in
    // its environment, locked for as long as the door uses it, and removed
    // with everything in it once the child has ended, whatever ended it.
    // Empty: none.
    std::string scratch_parent;
    // The most its scratch directory may hold: the bytes of its files and
    // its entries, at any depth.  The door then relays the child's line
    // itself, hands the child what the line brought one block (1 KB) at a
    // time once it has read the last, looks at the directory before each,
    // and ends the child as at its run time once either is passed.
    std::int64_t scratch_bytes_max = -1;
    std::int32_t scratch_entries_max = -1;
};

// Why a child program ended.
enum class ChildEnd {
    by_itself,    // it ended on its own
    line_dropped, // the line hung up meanwhile (SIGHUP counts as that)
    run_time,     // its run time was up
    scratch_full, // its scratch directory passed its limits
    door_ending,  // the door was told to end (SIGTERM, SIGINT)
};

struct ChildOutcome {
    int exit_code = 0; // its exit status, 128 + the signal that ended it
    ChildEnd ended = ChildEnd::by_itself;
    std::int64_t scratch_bytes_most = 0; // the most its scratch directory was seen to hold
};

// Runs "COMSPEC /c command_line": the first word is looked up without regard
// to case in the current directory, then on PATH, and run directly with the
// other words as its arguments (never through a shell); words holding "\"
// reach it as host paths.  Standard input and output are the wire of the
// open COM port, when there is one.  The child runs in a session of its
// own, so that ending it ends whatever it started.  Returns the DOS error of
// the start (0 when it ran) and what came of the child.  An ending signal
// that came meanwhile is passed on to the child and left pending for the
// door's next look at its signals, so that the caller can first record the
// outcome.
int dos_exec(std::string_view command_line, ChildOutcome& outcome, const ChildLimits& limits = {});

// Removes the scratch directories of children (".scratch.XXXXXX") in the
// DOS directory parent that no running door holds and that nothing has
// changed for older_than_s seconds; their host paths go to removed.
void dos_remove_left_scratch(std::string_view parent, std::int32_t older_than_s, std::vector<std::string>& removed);

// Power-on state of DOS; installs INT 15h, 21h, 28h and 2Fh.  INT 21h
// AH=25h (set vector AL) takes far_pointer as a const InterruptVector* and
// AH=35h (get vector AL) stores into the InterruptVector* in far_pointer.
void dos_install();
