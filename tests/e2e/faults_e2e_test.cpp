// Rough ends of the real door: the line dropped at every prompt and in the
// middle of work, signals at any moment, a full disk, a read-only door
// directory and files that vanish under it.  After each, the checks of
// fault_checks.h hold.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/fault_checks.h"

namespace fs = std::filesystem;

namespace {

const std::string carrier_message = "Carrier Dropped, returning to BBS.";

// John Doe owns BOB; Jane Roe's record must survive whatever he does.
const AccountFields jane {"JANE ROE", "JANE"};
const AccountFields bob {"JOHN DOE", "BOB"};

std::string big_screen(int lines)
{
    std::string out;
    for (int i = 0; i < lines; ++i)
        out += "\x1b[1;33mLine " + std::to_string(i) + " of a long screen\r\n";
    return out;
}

// BOB's page with a script that waits for a key, a file to download, and a
// page whose index screen takes a while to send.
void fill_pages(const DoorDir& dir)
{
    dir.write("pages/BOB/index.scr", "TEXT=Hello from Bob\r\nWAIT=KEY\r\nTEXT=After the key\r\n");
    dir.write("pages/BOB/BIG.BIN", std::string(1 << 20, 'b'));
    dir.write("pages/BIG/index.ans", big_screen(4000));
}

struct Step {
    std::string keys, wait;
};

struct DropCase {
    const char* name;
    bool has_account;
    std::vector<Step> steps; // from the main menu; an empty list with at_title drops at the title
    bool at_title = false;
    bool creates_record = false;
};

std::string drop_case_name(const ::testing::TestParamInfo<DropCase>& info) { return info.param.name; }

const std::vector<Step> to_name {{"c", "(max 8 char): "}};
const std::vector<Step> to_setup {{"c", "Quit"}};
const std::vector<Step> to_contents {{"c", "Quit"}, {"m", " Command: "}};

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Step> themes {{"y", "Max 40 characters per line"}, {"", ":"}};

} // namespace

class CarrierDrop : public ::testing::TestWithParam<DropCase> {};

TEST_P(CarrierDrop, EndsInOrderAndKeepsEverything)
{
    const DropCase& c = GetParam();
    DoorDir dir;
    OutsideTree outside;
    std::string users = c.has_account ? user_dat_of({jane, bob}) : user_dat_of({jane});
    caller_door(dir, users);
    fill_pages(dir);
    DoorRun door(dir, {.env = {outside.drive_env()}});
    Caller caller(door);
    if (c.at_title) {
        ASSERT_TRUE(caller.expect("Press a key", start_timeout_ms)) << door.caller().text();
    } else {
        ASSERT_TRUE(caller.enter()) << door.caller().text();
    }
    for (const Step& s : c.steps) {
        caller.type(s.keys);
        ASSERT_TRUE(caller.expect(s.wait)) << "waiting for " << s.wait << "\n" << door.caller().text();
    }
    door.hang_up();
    int code = door.wait_exit(5000);
    ASSERT_NE(code, -1) << "the door did not end after the line dropped";
    EXPECT_EQ(code, 0);
    EXPECT_NE(door.screen_dump().find(carrier_message), std::string::npos) << door.screen_dump();
    expect_orderly_end(door, code);
    std::string after = dir.read("user.dat");
    expect_user_dat_whole(users, after);
    EXPECT_EQ(after.size(), users.size() + (c.creates_record ? user_record_bytes : 0));
    outside.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, CarrierDrop,
    ::testing::Values(
        DropCase{"Title", false, {}, true},
        DropCase{"MainMenu", false, {}},
        DropCase{"Address", false, {{"g", "Enter the address of the page to visit"}}},
        DropCase{"NotFoundKeyWait", false, {{"g", "page to visit"}, {"pages/nobody\r", "Press a key."}}},
        DropCase{"ScriptKeyWait", true, {{"g", "page to visit"}, {"pages/bob\r", "Hello from Bob"}}},
        DropCase{"ShowFile", true, {{"g", "page to visit"}, {"pages/big\r", "Line 20 "}}},
        DropCase{"DownloadQuestion", true, {{"g", "page to visit"}, {"pages/bob/big.bin\r", "(y/n)? "}}},
        DropCase{"ProtocolQuestion", true,
                 {{"g", "page to visit"}, {"pages/bob/big.bin\r", "(y/n)? "}, {"y", "(Z)modem? "}}},
        DropCase{"AccountName", false, to_name},
        DropCase{"AccountNameConfirm", false, to_name + std::vector<Step>{{"newbie\r", "OK (Y/N)? "}}},
        DropCase{"AccountRoot", false,
                 to_name + std::vector<Step>{{"newbie\r", "OK (Y/N)? "}, {"y", "from the above list: "}}},
        DropCase{"AccountRootConfirm", false,
                 to_name + std::vector<Step>{{"newbie\r", "OK (Y/N)? "}, {"y", "list: "}, {"1\r", "OK (Y/N)? "}}},
        DropCase{"AccountTheme", false,
                 to_name + std::vector<Step>{{"newbie\r", "OK (Y/N)? "}, {"y", "list: "}, {"1\r", "OK (Y/N)? "}} +
                     themes + std::vector<Step>{{"First theme\r", ":"}}},
        DropCase{"AccountSaved", false,
                 to_name + std::vector<Step>{{"newbie\r", "OK (Y/N)? "}, {"y", "list: "}, {"1\r", "OK (Y/N)? "}} +
                     themes +
                     std::vector<Step>{{"One\r", ":"}, {"Two\r", ":"}, {"Three\r", "Press a key when ready"}},
                 false, true},
        DropCase{"SetupScreen", true, to_setup},
        DropCase{"SetupTheme", true, to_setup + std::vector<Step>{{"a", "Theme (line 1): "}}},
        DropCase{"SetupNote", true, to_setup + std::vector<Step>{{"d", "Note: "}}},
        DropCase{"Contents", true, to_contents},
        DropCase{"ContentsFilename", true, to_contents + std::vector<Step>{{"u", "Filename: "}}},
        DropCase{"ContentsProtocol", true,
                 to_contents + std::vector<Step>{{"u", "Filename: "}, {"NEW.BIN\r", "(Z)modem? "}}},
        DropCase{"EraseQuestion", true,
                 to_contents + std::vector<Step>{{"e", "Filename: "}, {"big.bin\r", "Are you sure (y/n)? "}}},
        DropCase{"Help", false, {{"h", "Press a key"}}}),
    drop_case_name);

// The line drops (or the BBS ends the door) while a transfer program has
// the line, or while the sysop chats.
struct BusyCase {
    const char* name;
    std::vector<Step> steps;
    char protocol;        // the transfer starts with this key; 0: a chat instead
    int signal_number = 0; // instead of the line dropping
};

class CarrierDropWhileBusy : public ::testing::TestWithParam<BusyCase> {};

TEST_P(CarrierDropWhileBusy, EndsInOrderAndKeepsEverything)
{
    const BusyCase& c = GetParam();
    DoorDir dir;
    OutsideTree outside;
    std::string users = user_dat_of({jane, bob});
    caller_door(dir, users);
    fill_pages(dir);
    DoorRun door(dir, {.env = {outside.drive_env()}});
    Caller caller(door);
    ASSERT_TRUE(caller.enter()) << door.caller().text();
    for (const Step& s : c.steps) {
        caller.type(s.keys);
        ASSERT_TRUE(caller.expect(s.wait)) << "waiting for " << s.wait << "\n" << door.caller().text();
    }
    if (c.protocol) {
        caller.type(std::string(1, c.protocol));
        ASSERT_TRUE(door.wait_door_child()) << "no transfer started";
    } else {
        door.sysop_types("\x1bOQ"); // F2
        ASSERT_TRUE(caller.expect("SYSOP wants to chat")) << door.caller().text();
        caller.type("hello sysop");
        ASSERT_TRUE(door.wait_console("hello sysop")) << door.console().text();
    }
    if (c.signal_number) {
        door.signal(c.signal_number);
    } else {
        door.hang_up();
    }
    int code = door.wait_exit(10000);
    ASSERT_NE(code, -1) << "the door did not end";
    EXPECT_EQ(code, 0);
    expect_orderly_end(door, code);
    if (c.signal_number) {
        expect_line_kept(door);
    } else {
        EXPECT_NE(door.screen_dump().find(carrier_message), std::string::npos) << door.screen_dump();
    }
    expect_user_dat_whole(users, dir.read("user.dat"));
    EXPECT_EQ(dir.read("pages/BOB/BIG.BIN").size(), 1u << 20);
    EXPECT_FALSE(dir.exists("pages/BOB/NEW.BIN")) << "a broken upload was kept";
    outside.expect_untouched();
}

namespace {
const std::vector<Step> to_download {{"g", "page to visit"}, {"pages/bob/big.bin\r", "(y/n)? "}, {"y", "? "}};
const std::vector<Step> to_upload = to_contents + std::vector<Step>{{"u", "Filename: "}, {"NEW.BIN\r", "? "}};
} // namespace

INSTANTIATE_TEST_SUITE_P(Work, CarrierDropWhileBusy,
                         ::testing::Values(BusyCase{"Download", to_download, 'z'},
                                           BusyCase{"XmodemDownload", to_download, 'x'},
                                           BusyCase{"Upload", to_upload, 'z'}, BusyCase{"Chat", {}, 0},
                                           BusyCase{"DownloadSigterm", to_download, 'z', SIGTERM},
                                           BusyCase{"UploadSighup", to_upload, 'z', SIGHUP},
                                           BusyCase{"ChatSigterm", {}, 0, SIGTERM}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// SIGHUP and SIGTERM at a moment drawn from the seed, while the caller
// browses, creates an account or edits the setup screen.
class SignalAtRandom : public ::testing::TestWithParam<int> {};

TEST_P(SignalAtRandom, EndsInOrderAndLeavesTheLineUp)
{
    const int seed = GetParam();
    std::mt19937 random(static_cast<unsigned>(seed));
    std::printf("seed %d\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    DoorDir dir;
    OutsideTree outside;
    std::string users = seed % 2 ? user_dat_of({jane}) : user_dat_of({jane, bob});
    caller_door(dir, users);
    fill_pages(dir);
    DoorRun door(dir, {.env = {outside.drive_env()}});
    Caller caller(door);
    // Start-up itself is one of the moments.
    int delay = std::uniform_int_distribution<int>(0, 2500)(random);
    if (seed % 3 != 0) {
        ASSERT_TRUE(caller.enter()) << door.caller().text();
        const char* keys = seed % 2 ? "cnewbie\ry1\ryOne\rTwo\rThree\r \r" : "cbNew theme\rdA note\rq";
        for (const char* k = keys; *k; ++k) {
            caller.type(std::string(1, *k));
            pace(door, 15);
        }
        delay /= 4;
    }
    pace(door, delay);
    door.signal(seed % 2 ? SIGHUP : SIGTERM);
    int code = door.wait_exit(5000);
    ASSERT_NE(code, -1) << "the door did not end on the signal";
    expect_orderly_end(door, code);
    expect_line_kept(door);
    expect_user_dat_whole(users, dir.read("user.dat"));
    outside.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Seeds, SignalAtRandom, ::testing::Range(1, 9));

// ---- A door directory on a file system of its own, in a mount namespace of
// this test process: it can be filled up or made read-only under the door.

namespace {

class OwnFileSystem {
public:
    // Mounts a small tmpfs on dir (false when this host does not allow it).
    bool mount_on(const DoorDir& dir)
    {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        if (mount("vistrel", dir.path().c_str(), "tmpfs", 0, "size=2m") != 0)
            return false;
        path_ = dir.path();
        return true;
    }
    ~OwnFileSystem()
    {
        if (!path_.empty())
            umount2(path_.c_str(), MNT_DETACH);
    }
    // Takes every free block: writes fail with a full disk from now on.
    void fill() const
    {
        std::FILE* f = std::fopen((path_ + "/filler").c_str(), "wb");
        std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        std::setvbuf(f, nullptr, _IONBF, 0);
        while (std::fputc('f', f) != EOF) {
        }
        std::fclose(f);
    }
    bool make_read_only() const
    {
        return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string path_;
};

// Ten accounts: the next record would cross into a new block of the file
// system and be cut short there.
std::vector<AccountFields> ten_accounts()
{
    std::vector<AccountFields> out {jane};
    for (int i = 1; i < 10; ++i)
        out.push_back({"CALLER NUMBER" + std::to_string(i), "PAGE" + std::to_string(i)});
    return out;
}

struct Sandbox {
    DoorDir dir;
    OutsideTree outside;
    OwnFileSystem fs;
};

#define REQUIRE_OWN_FILE_SYSTEM(sandbox)                                                                  \
    if (!(sandbox).fs.mount_on((sandbox).dir))                                                            \
    GTEST_SKIP() << "no mount namespace here"

// Creates the account newbie up to the last theme; the next key saves it.
void create_up_to_last_theme(Caller& caller)
{
    const std::vector<Step> name_and_root {{"newbie\r", "OK (Y/N)? "}, {"y", "list: "}, {"1\r", "OK (Y/N)? "}};
    const std::vector<Step> two_themes {{"One\r", ":"}, {"Two\r", ":"}};
    const std::vector<Step> steps = to_name + name_and_root + themes + two_themes;
    for (const Step& s : steps) {
        caller.type(s.keys);
        ASSERT_TRUE(caller.expect(s.wait)) << s.wait << "\n" << caller.door.caller().text();
    }
}

} // namespace

TEST(FullDisk, AccountCreationEndsWithTheErrorAndLeavesWholeRecords)
{
    Sandbox box;
    REQUIRE_OWN_FILE_SYSTEM(box);
    std::string users = user_dat_of(ten_accounts());
    caller_door(box.dir, users);
    DoorRun door(box.dir, {.env = {box.outside.drive_env()}});
    Caller caller(door);
    ASSERT_TRUE(caller.enter()) << door.caller().text();
    create_up_to_last_theme(caller);
    box.fs.fill();
    caller.type("Three\r");
    int code = door.wait_exit(5000);
    EXPECT_EQ(code, 101) << door.screen_dump();
    expect_orderly_end(door, code);
    expect_line_kept(door);
    std::string after = box.dir.read("user.dat");
    expect_user_dat_whole(users, after);
    EXPECT_EQ(after, users);
    box.outside.expect_untouched();
}

TEST(FullDisk, UploadFailsWithoutAPartialFile)
{
    Sandbox box;
    REQUIRE_OWN_FILE_SYSTEM(box);
    std::string users = user_dat_of({jane, bob});
    caller_door(box.dir, users);
    box.dir.write("pages/BOB/KEEP.TXT", "kept");
    ScratchDir caller_dir;
    std::ofstream(caller_dir.path() + "/new.bin", std::ios::binary) << std::string(1 << 20, 'n');
    DoorRun door(box.dir, {.env = {box.outside.drive_env()}});
    Caller caller(door);
    ASSERT_TRUE(caller.enter()) << door.caller().text();
    for (const Step& s : to_contents + std::vector<Step>{{"u", "Filename: "}, {"NEW.BIN\r", "(Z)modem? "}}) {
        caller.type(s.keys);
        ASSERT_TRUE(caller.expect(s.wait)) << door.caller().text();
    }
    box.fs.fill();
    caller.type("z");
    ASSERT_TRUE(door.wait_door_child());
    door.run_on_caller_line({"sz", "-q", "new.bin"}, caller_dir.path(), 30000);
    ASSERT_TRUE(caller.expect("Upload failed", 30000)) << door.caller().text();
    caller.type(" ");
    ASSERT_TRUE(caller.expect("Modify Page Contents")) << door.caller().text();
    EXPECT_FALSE(box.dir.exists("pages/BOB/NEW.BIN"));
    EXPECT_EQ(box.dir.read("pages/BOB/KEEP.TXT"), "kept");
    // The door goes on answering.
    caller.type("q");
    ASSERT_TRUE(caller.expect("Command: "));
    caller.type("q");
    EXPECT_EQ(door.wait_exit(5000), 0);
    expect_orderly_end(door, 0);
    expect_user_dat_whole(users, box.dir.read("user.dat"));
    box.outside.expect_untouched();
}

TEST(ReadOnlyDoorDirectory, AccountCreationIsRefusedAndNothingWritten)
{
    Sandbox box;
    REQUIRE_OWN_FILE_SYSTEM(box);
    std::string users = user_dat_of({jane});
    caller_door(box.dir, users);
    DoorRun door(box.dir, {.env = {box.outside.drive_env()}});
    Caller caller(door);
    ASSERT_TRUE(caller.enter()) << door.caller().text();
    create_up_to_last_theme(caller);
    ASSERT_TRUE(box.fs.make_read_only());
    caller.type("Three\r");
    ASSERT_TRUE(caller.expect("could not be created")) << door.caller().text();
    caller.type(" ");
    ASSERT_TRUE(caller.expect("reate an account")) << door.caller().text();
    ASSERT_TRUE(caller.expect("Command: "));
    caller.type("q");
    int code = door.wait_exit(5000);
    EXPECT_EQ(code, 0);
    expect_orderly_end(door, code);
    EXPECT_EQ(box.dir.read("user.dat"), users);
    EXPECT_FALSE(box.dir.exists("pages/newbie"));
    box.outside.expect_untouched();
}

TEST(ReadOnlyDoorDirectory, SetupSaveEndsWithTheErrorAndKeepsTheRecord)
{
    Sandbox box;
    REQUIRE_OWN_FILE_SYSTEM(box);
    std::string users = user_dat_of({jane, bob});
    caller_door(box.dir, users);
    DoorRun door(box.dir, {.env = {box.outside.drive_env()}});
    Caller caller(door);
    ASSERT_TRUE(caller.enter()) << door.caller().text();
    for (const Step& s : to_setup + std::vector<Step>{{"a", "Theme (line 1): "}, {"Edited\r", "Quit"}}) {
        caller.type(s.keys);
        ASSERT_TRUE(caller.expect(s.wait)) << door.caller().text();
    }
    ASSERT_TRUE(box.fs.make_read_only());
    caller.type("q");
    int code = door.wait_exit(5000);
    EXPECT_NE(code, 0) << "a save that failed must not look like success";
    expect_orderly_end(door, code);
    expect_line_kept(door);
    EXPECT_EQ(box.dir.read("user.dat"), users);
    box.outside.expect_untouched();
}

// A local session copies a file from the sysop's disk into the page.
class LocalUploadCopy : public ::testing::TestWithParam<bool> {};

TEST_P(LocalUploadCopy, FailsWithItsMessageAndNoPartialFile)
{
    const bool read_only = GetParam();
    Sandbox box;
    REQUIRE_OWN_FILE_SYSTEM(box);
    std::string users = user_dat_of({jane, {"JEAN LUC", "JEAN"}});
    box.dir.copy_demo();
    box.dir.write("user.dat", users);
    box.dir.write("pages/JEAN/KEEP.TXT", "kept");
    DoorRun door(box.dir, {.env = {box.outside.drive_env()}, .caller = false});
    ASSERT_TRUE(door.wait_console("Local Logon", start_timeout_ms)) << door.console().text();
    door.sysop_types("jean luc\r");
    ASSERT_TRUE(door.wait_console("Press a key"));
    door.sysop_types(" ");
    ASSERT_TRUE(door.wait_console("Command:"));
    door.sysop_types("c");
    ASSERT_TRUE(door.wait_console("Quit"));
    door.sysop_types("m");
    ASSERT_TRUE(door.wait_console("Space Left"));
    door.sysop_types("u");
    ASSERT_TRUE(door.wait_console("Filename:")) << door.console().text();
    door.sysop_types("PIC.ANS\r");
    ASSERT_TRUE(door.wait_console("trailing backslash:"));
    if (read_only) {
        ASSERT_TRUE(box.fs.make_read_only());
    } else {
        box.fs.fill();
    }
    door.sysop_types("C:\\SRC\r");
    const char* message = read_only ? "Cannot create the target file! Press a key." : "the partial file was removed";
    ASSERT_TRUE(door.wait_console(message)) << door.console().text();
    EXPECT_FALSE(box.dir.exists("pages/JEAN/PIC.ANS"));
    door.sysop_types(" ");
    ASSERT_TRUE(door.wait_console("Space Used: 4 bytes")) << door.console().text();
    door.sysop_types("q");
    ASSERT_TRUE(door.wait_console("Quit"));
    door.sysop_types("q");
    if (!read_only) {
        ASSERT_TRUE(door.wait_console("(G)o to a page")) << door.console().text();
        door.sysop_types("q");
    }
    int code = door.wait_exit(5000);
    // Leaving the setup screen rewrites the record: on a read-only disk that
    // is the error exit, on a full one the record's blocks are already there.
    EXPECT_EQ(code != 0, read_only) << door.screen_dump();
    expect_orderly_end(door, code);
    EXPECT_EQ(box.dir.read("user.dat"), users);
    box.outside.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Disks, LocalUploadCopy, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "ReadOnly" : "Full"; });

// ---- Files that vanish between a look and their use.

TEST(VanishingFiles, AFileGoneBeforeItsDownloadLeavesTheDoorAnswering)
{
    DoorDir dir;
    OutsideTree outside;
    std::string users = user_dat_of({jane, bob});
    caller_door(dir, users);
    fill_pages(dir);
    DoorRun door(dir, {.env = {outside.drive_env()}});
    Caller caller(door);
    ASSERT_TRUE(caller.enter()) << door.caller().text();
    caller.type("g");
    ASSERT_TRUE(caller.expect("page to visit"));
    caller.type("pages/bob/big.bin\r");
    ASSERT_TRUE(caller.expect("(y/n)? "));
    fs::remove(dir.path() + "/pages/BOB/BIG.BIN");
    caller.type("y");
    ASSERT_TRUE(caller.expect("(Z)modem? "));
    caller.type("z");
    ASSERT_TRUE(caller.expect("Download failed (exit code ", 15000)) << door.caller().text();
    caller.type(" ");
    ASSERT_TRUE(caller.expect("Command: ")) << door.caller().text();
    caller.type("q");
    int code = door.wait_exit(5000);
    EXPECT_EQ(code, 0);
    expect_orderly_end(door, code);
    expect_line_kept(door);
    outside.expect_untouched();
}

TEST(VanishingFiles, APageDirectoryGoneUnderTheContentsScreen)
{
    DoorDir dir;
    OutsideTree outside;
    std::string users = user_dat_of({jane, bob});
    caller_door(dir, users);
    fill_pages(dir);
    DoorRun door(dir, {.env = {outside.drive_env()}});
    Caller caller(door);
    ASSERT_TRUE(caller.enter()) << door.caller().text();
    for (const Step& s : to_contents) {
        caller.type(s.keys);
        ASSERT_TRUE(caller.expect(s.wait));
    }
    fs::remove_all(dir.path() + "/pages/BOB");
    // Erasing and uploading in the missing directory are refused.
    for (const Step& s : std::vector<Step>{{"e", "Filename: "},
                                           {"big.bin\r", "Press a key."},
                                           {" ", " Command: "},
                                           {"u", "Filename: "},
                                           {"NEW.BIN\r", "Press a key."},
                                           {" ", " Command: "},
                                           {"q", "Quit"}}) {
        caller.type(s.keys);
        ASSERT_TRUE(caller.expect(s.wait)) << s.wait << "\n" << door.caller().text();
    }
    EXPECT_FALSE(dir.exists("pages/BOB"));
    caller.type("q");
    ASSERT_TRUE(caller.expect("Command: "));
    caller.type("q");
    int code = door.wait_exit(5000);
    EXPECT_EQ(code, 0) << door.screen_dump();
    expect_orderly_end(door, code);
    expect_user_dat_whole(users, dir.read("user.dat"));
    outside.expect_untouched();
}

TEST(VanishingFiles, UserDatGoneBeforeTheSetupIsSaved)
{
    DoorDir dir;
    OutsideTree outside;
    caller_door(dir, user_dat_of({jane, bob}));
    DoorRun door(dir, {.env = {outside.drive_env()}});
    Caller caller(door);
    ASSERT_TRUE(caller.enter()) << door.caller().text();
    caller.type("c");
    ASSERT_TRUE(caller.expect("Quit"));
    fs::remove(dir.path() + "/user.dat");
    caller.type("q");
    int code = door.wait_exit(5000);
    EXPECT_EQ(code, 2) << door.screen_dump();
    expect_orderly_end(door, code);
    expect_line_kept(door);
    EXPECT_FALSE(dir.exists("user.dat")) << "no user file of one record is made behind the sysop's back";
    outside.expect_untouched();
}
