#include "tests/e2e/fault_checks.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Offsets and maxima of the record's string fields.
struct FieldSpot {
    std::size_t offset, max;
};
constexpr FieldSpot string_fields[] = {{0, 50},   {51, 20},  {72, 50},  {123, 40}, {164, 40},
                                       {205, 40}, {246, 8}, {259, 40}, {300, 40}};

std::string field(std::string_view text, std::size_t max)
{
    std::string f(max + 1, '\0');
    f[0] = static_cast<char>(text.size());
    f.replace(1, text.size(), text);
    return f;
}

std::string field_text(std::string_view record, FieldSpot spot)
{
    auto length = static_cast<std::size_t>(static_cast<unsigned char>(record[spot.offset]));
    return std::string(record.substr(spot.offset + 1, std::min(length, spot.max)));
}

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string read_whole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

std::string user_record_bytes_of(const AccountFields& a)
{
    bool account = !a.caller_name.empty();
    std::string kb(4, '\0');
    for (int i = 0; i < 4; ++i)
        kb[static_cast<std::size_t>(i)] =
            static_cast<char>((static_cast<std::uint32_t>(a.max_space_kb) >> (8 * i)) & 0xFF);
    return field(a.caller_name, 50) + field(a.page_name, 20) + field(account ? a.page_root : "", 50) +
           field("", 40) + field("", 40) + field("", 40) + field(account ? "00/00/00" : "", 8) + kb +
           field("", 40) + field("", 40) + std::string(1, account ? 2 : 0);
}

std::string user_dat_of(const std::vector<AccountFields>& accounts)
{
    std::string out = user_record_bytes_of({});
    for (const auto& a : accounts)
        out += user_record_bytes_of(a);
    return out;
}

std::vector<std::string> page_names_in(const std::string& user_dat)
{
    std::vector<std::string> names;
    for (std::size_t at = user_record_bytes; at + user_record_bytes <= user_dat.size(); at += user_record_bytes)
        names.push_back(upper(field_text(std::string_view(user_dat).substr(at, user_record_bytes), {51, 20})));
    return names;
}

void expect_user_dat_whole(const std::string& before, const std::string& after)
{
    ASSERT_EQ(after.size() % user_record_bytes, 0u) << "a torn record: user.dat has " << after.size() << " bytes";
    ASSERT_GE(after.size(), before.size()) << "records were lost";
    EXPECT_EQ(after.substr(0, user_record_bytes), before.substr(0, user_record_bytes)) << "record 0 changed";
    std::set<std::string> names;
    for (std::size_t at = user_record_bytes; at < after.size(); at += user_record_bytes) {
        std::string_view record = std::string_view(after).substr(at, user_record_bytes);
        std::size_t n = at / user_record_bytes;
        for (FieldSpot spot : string_fields)
            EXPECT_LE(static_cast<unsigned char>(record[spot.offset]), spot.max)
                << "record " << n << ", field at " << spot.offset;
        EXPECT_EQ(record[341], 2) << "record " << n << " is no account of its owner's whole name";
        EXPECT_EQ(field_text(record, {246, 8}), "00/00/00") << "record " << n;
        std::string page = upper(field_text(record, {51, 20}));
        EXPECT_FALSE(page.empty()) << "record " << n;
        EXPECT_TRUE(names.insert(page).second) << "page name " << page << " twice";
        if (at < before.size()) {
            std::string_view old = std::string_view(before).substr(at, user_record_bytes);
            EXPECT_EQ(field_text(record, {0, 50}), field_text(old, {0, 50})) << "record " << n << " lost";
            EXPECT_EQ(field_text(record, {51, 20}), field_text(old, {51, 20})) << "record " << n << " lost";
        }
    }
}

// ---- OutsideTree

OutsideTree::OutsideTree()
{
    char name[] = "/tmp/vistrel-drive-c-XXXXXX";
    path_ = mkdtemp(name);
    fs::create_directories(path_ + "/BBS/NODE1");
    fs::create_directories(path_ + "/SRC");
    std::ofstream(path_ + "/AUTOEXEC.BAT") << "@echo off\r\n";
    std::ofstream(path_ + "/BBS/NODE1/DOOR.SYS") << "COM1:\r\n";
    std::ofstream(path_ + "/SRC/PIC.ANS", std::ios::binary) << std::string(3000, 'p');
    snapshot_ = state();
}

OutsideTree::~OutsideTree()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Every entry with its kind, size, time of change and content.
std::map<std::string, std::string> OutsideTree::state() const
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(path_)) {
        std::error_code ec;
        auto when = fs::last_write_time(e.path(), ec).time_since_epoch().count();
        std::string what = e.is_directory() ? "dir " : "file " + read_whole(e.path());
        out[fs::relative(e.path(), path_).string()] = what + " @" + std::to_string(when);
    }
    return out;
}

void OutsideTree::expect_untouched() const
{
    auto now = state();
    for (const auto& [name, what] : now)
        EXPECT_TRUE(snapshot_.count(name)) << "written outside the door: " << name;
    for (const auto& [name, what] : snapshot_) {
        auto it = now.find(name);
        EXPECT_TRUE(it != now.end() && it->second == what) << "changed outside the door: " << name;
    }
}

ScratchDir::ScratchDir()
{
    char name[] = "/tmp/vistrel-scratch-XXXXXX";
    path_ = mkdtemp(name);
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// ---- Ends

namespace {

// Processes still in the door's session (the harness makes the door a
// session leader): a transfer program left behind would go on using the
// BBS's line.
std::vector<std::string> left_in_session(pid_t session)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The process may end while it is looked at: read without throwing.
        std::string stat;
        if (std::FILE* f = std::fopen((e.path() / "stat").c_str(), "r")) {
            char buffer[1024];
            stat.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
            std::fclose(f);
        }
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // After ") ": state, ppid, pgrp, session.
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long ppid = 0, group = 0, sid = 0;
        fields >> state >> ppid >> group >> sid;
        if (sid == session && state != "Z")
            out.push_back(stat.substr(0, close + 1));
    }
    return out;
}

} // namespace

void expect_orderly_end(const DoorRun& door, int exit_code)
{
    auto left = left_in_session(door.pid());
    EXPECT_TRUE(left.empty()) << "left running after the door's end: " << left.front();
    std::string dump = door.screen_dump();
    EXPECT_FALSE(dump.empty()) << "no screen dump: the exit handlers did not run";
    static const std::set<int> dos_errors {2, 3, 5, 100, 101};
    if (exit_code != 0) {
        EXPECT_TRUE(dos_errors.count(exit_code)) << "exit code " << exit_code << "\n" << dump;
        char report[32];
        std::snprintf(report, sizeof report, "Runtime error %03d", exit_code);
        EXPECT_NE(dump.find(report), std::string::npos) << dump;
    }
    termios console = door.console_settings();
    EXPECT_TRUE((console.c_lflag & ICANON) && (console.c_lflag & ECHO)) << "console left in raw mode";
}

void expect_line_kept(const DoorRun& door)
{
    termios line = door.caller_line_settings();
    EXPECT_EQ(line.c_cflag & HUPCL, 0u) << "the line would hang up on close";
}

void caller_door(const DoorDir& dir, const std::string& users)
{
    dir.copy_demo();
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\n");
    dir.write("DOOR.SYS", door_sys_file("John Doe", 45));
    dir.write("user.dat", users);
}

// ---- Caller

bool Caller::expect(std::string_view text, int timeout_ms)
{
    std::size_t at = std::string::npos;
    bool found = door.wait_until(
        [&] { return (at = door.caller().raw().find(text, mark_)) != std::string::npos; }, timeout_ms);
    if (found)
        mark_ = at + text.size();
    return found;
}

bool Caller::seen(std::string_view text) const { return door.caller().raw().find(text, mark_) != std::string::npos; }

bool Caller::enter()
{
    if (!expect("Press a key", start_timeout_ms))
        return false;
    type(" ");
    return expect("Command: ");
}

void to_main_menu(DoorRun& door)
{
    ASSERT_TRUE(door.wait_caller("Press a key", start_timeout_ms)) << door.caller().text() << door.console().text();
    door.caller_types(" ");
    ASSERT_TRUE(door.wait_caller("Command:")) << door.caller().text();
}

void pace(DoorRun& door, int ms)
{
    door.wait_until([] { return false; }, ms);
}
