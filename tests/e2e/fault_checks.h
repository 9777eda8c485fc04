// What must hold after any end of the door, however rough: the user file
// whole, nothing written outside the door's directories, the terminals
// left as they were found.  Shared by the fault, random-caller and
// many-node runs, with a caller that follows the door's prompts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness.h"

inline constexpr std::size_t user_record_bytes = 342;

// A user record as the door writes it; an empty caller name gives the
// defaults record.
struct AccountFields {
    std::string caller_name, page_name, page_root = "PAGES";
    std::int32_t max_space_kb = 256;
};
std::string user_record_bytes_of(const AccountFields& a);
std::string user_dat_of(const std::vector<AccountFields>& accounts);

// The page names (upper case) of a user.dat's account records, in order.
std::vector<std::string> page_names_in(const std::string& user_dat);

// user.dat after a run against the one before it: whole records only,
// record 0 byte for byte, every earlier account still there under its
// caller and page name, every record well formed, no page name twice.
void expect_user_dat_whole(const std::string& before, const std::string& after);

// A directory that drive C: of the door maps to, with files in it that the
// door must never change.  Everything under it is compared with its state
// when the snapshot was taken.
class OutsideTree {
public:
    OutsideTree();
    ~OutsideTree();
    OutsideTree(const OutsideTree&) = delete;
    OutsideTree& operator=(const OutsideTree&) = delete;
    const std::string& path() const { return path_; }
    std::string drive_env() const { return "DOORPC_DRIVE_C=" + path_; }
    void expect_untouched() const;

private:
    std::map<std::string, std::string> state() const;
    std::string path_;
    std::map<std::string, std::string> snapshot_;
};

// A temporary directory of the caller's own machine, removed at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The exit code is 0, or a DOS error number whose report reached the local
// screen; the exit handlers wrote the screen dump; the console is back in
// cooked mode.
void expect_orderly_end(const DoorRun& door, int exit_code);
// The caller's line was left up: HUPCL cleared (the line must still be open).
void expect_line_kept(const DoorRun& door);

// A door directory with the demo's files and John Doe calling by DOOR.SYS.
void caller_door(const DoorDir& dir, const std::string& users);

// The caller's side of one visit: each expectation looks for its text in
// what the door sent after the previous one.
class Caller {
public:
    explicit Caller(DoorRun& run) : door(run) {}
    bool expect(std::string_view text, int timeout_ms = 5000);
    void type(std::string_view keys) { door.caller_types(keys); }
    // Past the title screen to the main menu.
    bool enter();
    // Whether the text arrived since the last expectation, without waiting.
    bool seen(std::string_view text) const;
    DoorRun& door;

private:
    std::size_t mark_ = 0;
};

constexpr int start_timeout_ms = 10000;

// Past the title screen to the main menu's prompt, as on-screen text.
void to_main_menu(DoorRun& door);

// Waits this long while both sides' output is read: for pacing, where no
// event of the door's marks the moment.
void pace(DoorRun& door, int ms);
