// The real rolvek binary on user.dat files made by the real door: every
// verb, the door seeing what rolvek changed, bad input that leaves the file
// byte for byte as it was, twelve editors at once and a write cut short.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/fault_checks.h"
#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- Runs of the binary

struct Result {
    int code = -1;
    std::string out, err;
};

// One rolvek process in dir, its output kept in files (so that nothing
// waits on a full pipe); several may run at once.
struct RunOptions {
    long long file_size_limit = -1; // bytes a write may reach, as on a full disk
};

class Rolvek {
public:
    Rolvek(const std::string& dir, const std::vector<std::string>& args, RunOptions options = {})
    {
        char out[] = "/tmp/rolvek-out-XXXXXX";
        char err[] = "/tmp/rolvek-err-XXXXXX";
        int out_fd = mkstemp(out);
        int err_fd = mkstemp(err);
        out_path_ = out;
        err_path_ = err;
        std::vector<char*> argv {const_cast<char*>(ROLVEK_BINARY)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out_fd, 1);
            dup2(err_fd, 2);
            int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, 0);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            if (options.file_size_limit >= 0) {
                // The write then stops at the limit instead of raising SIGXFSZ.
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit {static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out_fd);
        close(err_fd);
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Rolvek()
    {
        if (!waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(pidfd_);
        unlink(out_path_.c_str());
        unlink(err_path_.c_str());
    }
    Rolvek(const Rolvek&) = delete;
    Rolvek& operator=(const Rolvek&) = delete;

    bool ended() const
    {
        pollfd p {pidfd_, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }

    // The exit code and output; code -1 when it ran past the timeout.
    Result wait(int timeout_ms = 10000)
    {
        Result r;
        pollfd p {pidfd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1)
            return r;
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = read_file(out_path_);
        r.err = read_file(err_path_);
        return r;
    }

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool waited_ = false;
    std::string out_path_, err_path_;
};

Result rolvek(const DoorDir& dir, const std::vector<std::string>& args, RunOptions options = {})
{
    return Rolvek(dir.path(), args, options).wait();
}

// ---- The record as the door lays it out, written here on its own

struct Spot {
    std::size_t at, max;
};
constexpr Spot caller_name_at {0, 50}, page_name_at {51, 20}, page_root_at {72, 50}, theme1_at {123, 40},
    theme2_at {164, 40}, theme3_at {205, 40}, note_at {300, 40};
constexpr std::size_t space_at = 255;

std::string field(std::string_view text, std::size_t max)
{
    std::string f(max + 1, '\0');
    f[0] = static_cast<char>(text.size());
    f.replace(1, text.size(), text);
    return f;
}

// user.dat with record n's field at spot replaced (length, text, zeros).
std::string patched(std::string file, std::size_t n, Spot spot, std::string_view text)
{
    file.replace(n * user_record_bytes + spot.at, spot.max + 1, field(text, spot.max));
    return file;
}

std::string patched_space(std::string file, std::size_t n, std::uint32_t kb)
{
    for (std::size_t i = 0; i < 4; ++i)
        file[n * user_record_bytes + space_at + i] = static_cast<char>((kb >> (8 * i)) & 0xFF);
    return file;
}

std::string record(const std::string& file, std::size_t n) { return file.substr(n * user_record_bytes, user_record_bytes); }

// ---- The door

struct Step {
    std::string keys, wait;
};

// A caller of that name calls the door and quits; screen is everything the
// door sent.  false when a step's text did not come.
bool call_door(const DoorDir& dir, const std::string& caller_name, const std::vector<Step>& steps, std::string& screen)
{
    dir.write("DOOR.SYS", door_sys_file(caller_name, 45));
    DoorRun door(dir, {});
    Caller caller(door);
    bool ok = caller.enter();
    for (std::size_t i = 0; ok && i < steps.size(); ++i) {
        caller.type(steps[i].keys);
        ok = caller.expect(steps[i].wait);
    }
    if (ok) {
        caller.type("q");
        ok = door.wait_exit(10000) == 0;
    }
    screen = door.caller().raw();
    return ok;
}

// Account creation through the door: page name, a dirlist.txt slot, themes.
bool create_account(const DoorDir& dir, const std::string& caller_name, const std::string& page, int slot,
                    const std::vector<std::string>& themes, std::string& screen)
{
    return call_door(dir, caller_name,
                     {{"c", "(max 8 char): "},
                      {page + "\r", "OK (Y/N)? "},
                      {"y", "list: "},
                      {std::to_string(slot) + "\r", "OK (Y/N)? "},
                      {"y", ":"},
                      {themes[0] + "\r", ":"},
                      {themes[1] + "\r", ":"},
                      {themes[2] + "\r", "Press a key when ready"},
                      {" ", "Command: "}},
                     screen);
}

// The demo's door directory, its user.dat made by the door itself: the
// defaults record of a first start, then three accounts made by callers.
bool make_door_files(const DoorDir& dir, std::string& why)
{
    dir.copy_demo();
    fs::remove(dir.path() + "/user.dat");
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\n");
    return create_account(dir, "Jane Roe", "jane", 1, {"Jane's page", "Second line", "Third line"}, why) &&
           create_account(dir, "John Doe", "bob", 1, {"Bob", "", ""}, why) &&
           create_account(dir, "Ann Lee", "ann", 2, {"", "", ""}, why);
}

std::string stamp_of(const fs::path& file)
{
    std::error_code ec;
    return std::to_string(fs::file_size(file, ec)) + ":" +
           std::to_string(fs::last_write_time(file, ec).time_since_epoch().count()) + "\n";
}

// The door's files are made once per build and kept beside the door binary
// (every test of this suite runs as a process of its own); they are made
// again when the door, the demo directory or this test program changed.
// The path of the copy, or empty with the reason.
std::string door_made_files(std::string& why)
{
    const std::string kept = (fs::path(VISTREL_BINARY).parent_path() / "rolvek-door-made").string();
    std::string stamp = stamp_of(VISTREL_BINARY) + stamp_of("/proc/self/exe");
    for (const auto& entry : fs::recursive_directory_iterator(demo_dir()))
        stamp += entry.path().string() + " " + stamp_of(entry.path());
    int lock = open((kept + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    flock(lock, LOCK_EX); // the other test processes wait while one makes them
    bool ready = read_file(kept + "/STAMP") == stamp;
    if (!ready) {
        DoorDir made;
        std::error_code ec;
        fs::remove_all(kept, ec);
        if (make_door_files(made, why)) {
            fs::copy(made.path(), kept, fs::copy_options::recursive);
            std::ofstream(kept + "/STAMP") << stamp;
            ready = true;
        }
    }
    close(lock);
    return ready ? kept : std::string();
}

class DoorMade : public ::testing::Test {
protected:
    static void SetUpTestSuite() { master_ = door_made_files(why_); }

    void SetUp() override
    {
        ASSERT_FALSE(master_.empty()) << why_;
        fs::copy(master_, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::remove(dir.path() + "/STAMP");
        users = dir.read("user.dat");
        ASSERT_EQ(users.size(), 4 * user_record_bytes);
    }

    // The user editor's run that must succeed quietly.
    void quietly(const std::vector<std::string>& args)
    {
        Result r = rolvek(dir, args);
        EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
        EXPECT_EQ(r.err, "") << args[0];
        EXPECT_EQ(r.out, "") << args[0];
    }

    DoorDir dir;
    std::string users; // user.dat as the door made it

private:
    static inline std::string master_;
    static inline std::string why_;
};

const std::string door_made_list = "REC  PAGE  OWNER     ROOT   ALLOWED_KB  USED_KB  FILES\n"
                                   "  1  jane  JANE ROE  PAGES         256        3      2\n"
                                   "  2  bob   JOHN DOE  PAGES         256        0      0\n"
                                   "  3  ann   ANN LEE   HOMES         256        0      0\n";

} // namespace

TEST_F(DoorMade, ListShowsEveryAccountWithItsSpaceUsed)
{
    dir.write("pages/jane/DATA.BIN", std::string(2500, 'd'));
    dir.write("pages/jane/INDEX.TXT", "hello");
    Result r = rolvek(dir, {"list"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, door_made_list);

    // From elsewhere with --dir, before or after the verb.
    for (const std::vector<std::string>& args : {std::vector<std::string> {"--dir", dir.path(), "list"},
                                                 std::vector<std::string> {"list", "--dir=" + dir.path()}}) {
        Result there = Rolvek("/", args).wait();
        EXPECT_EQ(there.code, 0) << there.err;
        EXPECT_EQ(there.out, door_made_list);
    }

    Result long_list = rolvek(dir, {"list", "--long"});
    EXPECT_EQ(long_list.code, 0) << long_list.err;
    EXPECT_EQ(long_list.out.substr(0, 110),
              "REC  PAGE  OWNER     ROOT   ALLOWED_KB  USED_KB  FILES\n"
              "  1  jane  JANE ROE  PAGES         256        3      2\n");
    EXPECT_NE(long_list.out.find("      theme1: Jane's page\n      theme2: Second line\n"
                                 "      theme3: Third line\n      note:   \n  2  bob"),
              std::string::npos)
        << long_list.out;
    EXPECT_EQ(dir.read("user.dat"), users);
}

TEST_F(DoorMade, ShowGivesEveryFieldOfOneAccount)
{
    Result r = rolvek(dir, {"show", "JANE"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "record:    1\n"
                     "page:      jane\n"
                     "name:      JANE ROE\n"
                     "root:      PAGES\n"
                     "directory: PAGES\\jane\n"
                     "space:     256 KB\n"
                     "used:      0 KB\n"
                     "files:     0\n"
                     "theme1:    Jane's page\n"
                     "theme2:    Second line\n"
                     "theme3:    Third line\n"
                     "note:      \n"
                     "date:      00/00/00\n"
                     "reserved:  \n"
                     "flag:      2\n");
    fs::remove_all(dir.path() + "/homes/ann");
    Result missing = rolvek(dir, {"show", "Ann"});
    EXPECT_NE(missing.out.find("directory: HOMES\\ann (missing)\n"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("used:      -\nfiles:     -\n"), std::string::npos) << missing.out;
}

// The scratch directory of an upload whose door was killed is charged to
// the page until show removes it; one a running door holds (its lock) and
// one younger than a day stay, and every entry counts as a file.
TEST_F(DoorMade, ShowRemovesTheScratchDirectoriesEndedDoorsLeft)
{
    const std::string page = dir.path() + "/pages/jane/";
    const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (const char* name : {".scratch.Left01", ".scratch.Held01", ".scratch.Young1"}) {
        dir.write(std::string("pages/jane/") + name + "/.upload.x/part", std::string(2048, 'p'));
        if (name[9] != 'Y')
            fs::last_write_time(page + name, two_days_ago);
    }
    int held = open((page + ".scratch.Held01").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Result r = rolvek(dir, {"show", "jane"});
    close(held);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("used:      4 KB\nfiles:     2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("removed:  " + fs::canonical(page).string() +
                         "/.scratch.Left01 (an upload's scratch directory that a door left)\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(page + ".scratch.Left01"));
    EXPECT_TRUE(fs::exists(page + ".scratch.Held01/.upload.x/part"));
    EXPECT_TRUE(fs::exists(page + ".scratch.Young1/.upload.x/part"));
}

// Each set changes the bytes of the named fields and nothing else.
TEST_F(DoorMade, SetChangesOnlyTheNamedFields)
{
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"set", "jane", "space=2000000"}, patched_space(users, 1, 2000000)},
        {{"set", "JANE", "space=0"}, patched_space(users, 1, 0)},
        {{"set", "Bob", "note=Caf\xC3\xA9 au lait", "theme2=\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93"},
         patched(patched(users, 2, note_at, "Caf\x82 au lait"), 2, theme2_at, "\xB0\xB1\xB2")},
        {{"set", "jane", "theme1=", "theme3=" + std::string(40, 'x')},
         patched(patched(users, 1, theme1_at, ""), 1, theme3_at, std::string(40, 'x'))},
        {{"set", "ann", "name=Ann-Marie  van der Berg-Lindqvist of Upper Snodsbury Hall"},
         patched(users, 3, caller_name_at, "ANN-MARIE  VAN DER BERG-LINDQVIST OF UPPER SNODSBU")},
        {{"set", "ann", "note=first", "space=7", "note=second"}, patched_space(patched(users, 3, note_at, "second"), 3, 7)},
        // The root it already has: nothing moves and nothing changes.
        {{"set", "jane", "root=pages"}, users},
    };
    for (const Case& c : cases) {
        dir.write("user.dat", users);
        quietly(c.args);
        EXPECT_EQ(dir.read("user.dat"), c.expected) << c.args[2];
    }
}

TEST_F(DoorMade, TheDoorSeesWhatWasSet)
{
    quietly({"set", "jane", "space=1024", "theme1=\xC3\xA9t\xC3\xA9"});
    quietly({"set", "bob", "name=Robert Smith"});
    std::string screen;
    EXPECT_TRUE(call_door(dir, "Jane Roe", {{"c", "Quit"}, {"q", "Command: "}}, screen)) << screen;
    EXPECT_NE(screen.find("You have a maximum usage space of 1024 kb."), std::string::npos) << screen;
    EXPECT_NE(screen.find("Theme (Line 1): \x82t\x82"), std::string::npos) << screen;
    // The account now belongs to the caller of the new name.
    EXPECT_TRUE(call_door(dir, "Robert Smith", {{"c", "Your page is located at PAGES/BOB."}, {"q", "Command: "}}, screen))
        << screen;
    EXPECT_TRUE(call_door(dir, "John Doe", {}, screen)) << screen;
    EXPECT_NE(screen.find("reate an account"), std::string::npos) << screen;
}

TEST_F(DoorMade, RootMovesThePageDirectoryOrIsRefused)
{
    dir.write("pages/jane/KEEP.TXT", "kept");
    quietly({"set", "jane", "root=homes"});
    EXPECT_EQ(dir.read("user.dat"), patched(users, 1, page_root_at, "HOMES"));
    EXPECT_EQ(dir.read("homes/jane/KEEP.TXT"), "kept");
    EXPECT_FALSE(dir.exists("pages/jane"));
    std::string screen;
    EXPECT_TRUE(call_door(dir, "Jane Roe", {{"c", "Your page is located at HOMES/JANE."}, {"q", "Command: "}}, screen))
        << screen;

    // Refusals: the file, and every page directory, stay as they were.
    const std::string before = dir.read("user.dat");
    fs::create_directories(dir.path() + "/homes/bob");
    fs::remove_all(dir.path() + "/homes/ann");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"set", "bob", "root=HOMES"}, 2, "rolvek: the page directory PAGES\\bob cannot move to HOMES\\bob: that already exists\n"},
        {{"set", "ann", "root=PAGES"}, 2, "rolvek: the page directory HOMES\\ann cannot move to PAGES\\ann: it does not exist\n"},
        {{"set", "bob", "root=ELSEWHERE"}, 1, "rolvek: root 'ELSEWHERE' is not in dirlist.txt\n"},
    };
    for (const Case& c : cases) {
        Result r = rolvek(dir, c.args);
        EXPECT_EQ(r.code, c.code) << c.args[2];
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(dir.read("user.dat"), before) << c.args[2];
    }
    EXPECT_TRUE(dir.exists("pages/bob"));
    fs::remove(dir.path() + "/dirlist.txt");
    Result no_list = rolvek(dir, {"set", "bob", "root=HOMES"});
    EXPECT_EQ(no_list.code, 2);
    EXPECT_EQ(no_list.err, "rolvek: dirlist.txt: File not found\n");
    EXPECT_EQ(dir.read("user.dat"), before);
}

TEST_F(DoorMade, DefaultsShowAndChangeWhatNewAccountsGet)
{
    Result shown = rolvek(dir, {"defaults"});
    EXPECT_EQ(shown.code, 0) << shown.err;
    EXPECT_EQ(shown.out, "space:     256 KB\n");
    quietly({"defaults", "space=1000"});
    EXPECT_EQ(dir.read("user.dat"), patched_space(users, 0, 1000));
    EXPECT_EQ(rolvek(dir, {"defaults"}).out, "space:     1000 KB\n");

    std::string screen;
    ASSERT_TRUE(create_account(dir, "Eve Moss", "eve", 1, {"", "", ""}, screen)) << screen;
    std::string after = dir.read("user.dat");
    ASSERT_EQ(after.size(), 5 * user_record_bytes);
    EXPECT_EQ(after.substr(0, 4 * user_record_bytes), patched_space(users, 0, 1000)) << "older accounts keep theirs";
    EXPECT_NE(rolvek(dir, {"show", "eve"}).out.find("space:     1000 KB\n"), std::string::npos);
}

TEST_F(DoorMade, RemoveRetiresTheAccountInPlaceAndFreesTheName)
{
    quietly({"remove", "BOB"});
    std::string retired = patched(patched(users, 2, caller_name_at, ""), 2, page_name_at, "");
    EXPECT_EQ(dir.read("user.dat"), retired);
    EXPECT_TRUE(dir.exists("pages/bob")) << "without --files the directory stays";
    Result list = rolvek(dir, {"list"});
    EXPECT_EQ(list.out.find("bob"), std::string::npos) << list.out;
    Result gone = rolvek(dir, {"show", "bob"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_EQ(gone.err, "rolvek: no page named 'bob'\n");

    dir.write("pages/jane/KEEP.TXT", "kept");
    quietly({"remove", "jane", "--files"});
    EXPECT_FALSE(dir.exists("pages/jane"));
    EXPECT_EQ(dir.read("user.dat"), patched(patched(retired, 1, caller_name_at, ""), 1, page_name_at, ""));

    // Jane's owner is a new caller again, and the name jane is free.
    std::string screen;
    ASSERT_TRUE(create_account(dir, "Jane Roe", "jane", 1, {"New", "", ""}, screen)) << screen;
    std::string after = dir.read("user.dat");
    ASSERT_EQ(after.size(), 5 * user_record_bytes);
    EXPECT_EQ(page_names_in(after), (std::vector<std::string> {"", "", "ANN", "JANE"}));
    EXPECT_TRUE(dir.exists("pages/jane"));
}

TEST_F(DoorMade, RemoveFilesNeverFollowsASymlinkOutOfThePage)
{
    ScratchDir outside;
    std::ofstream(outside.path() + "/secret.txt") << "secret";
    fs::create_directories(outside.path() + "/tree/deep");
    std::ofstream(outside.path() + "/tree/deep/file.txt") << "deep";
    const std::string page = dir.path() + "/pages/jane";
    dir.write("pages/jane/a.txt", "a");
    dir.write("pages/jane/sub/b.txt", "b");
    dir.write("pages/jane/sub/deeper/.hidden", "c");
    fs::create_symlink(outside.path() + "/secret.txt", page + "/file_link");
    fs::create_symlink(outside.path() + "/tree", page + "/dir_link");
    fs::create_symlink(outside.path() + "/tree", page + "/sub/deeper/dir_link");
    fs::create_symlink("/nonexistent/target", page + "/dangling");
    fs::create_symlink(".", page + "/loop");
    // bob's page directory is itself a link to a directory elsewhere.
    fs::remove_all(dir.path() + "/pages/bob");
    fs::create_symlink(outside.path() + "/tree", dir.path() + "/pages/bob");

    quietly({"remove", "jane", "--files"});
    quietly({"remove", "bob", "--files"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(page)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() + "/pages/bob")));
    EXPECT_EQ(read_file(outside.path() + "/secret.txt"), "secret");
    EXPECT_EQ(read_file(outside.path() + "/tree/deep/file.txt"), "deep");
    EXPECT_TRUE(dir.exists("pages/DEMO")) << "the page root itself is left alone";
}

TEST_F(DoorMade, BadInputChangesNothing)
{
    dir.write("pages/jane/KEEP.TXT", "kept");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"frob"}, 1, "unknown verb 'frob'"},
        {{"show", "nosuch"}, 1, "no page named 'nosuch'"},
        {{"set", "nosuch", "space=1"}, 1, "no page named 'nosuch'"},
        {{"remove", "nosuch", "--files"}, 1, "no page named 'nosuch'"},
        {{"set", "jane", "colour=red"}, 1, "unknown field 'colour'"},
        {{"set", "jane", "space=2000001"}, 1, "out of range"},
        {{"set", "jane", "space=-5"}, 1, "whole number"},
        {{"set", "jane", "space=12.5"}, 1, "whole number"},
        {{"set", "jane", "space=lots"}, 1, "whole number"},
        {{"set", "jane", "note=" + std::string(41, 'n')}, 1, "at most 40"},
        {{"set", "jane", "theme1=\xE2\x98\xBA"}, 1, "not in code page 437"},
        {{"set", "jane", "theme2=\xFF"}, 1, "not UTF-8"},
        {{"set", "jane", "space=10", "note=fine", "bogus=1"}, 1, "unknown field 'bogus'"},
        {{"set", "jane", "name=John Doe"}, 1, "JOHN DOE already owns page bob"},
        {{"set", "jane", "name="}, 1, "name must not be empty"},
        {{"set", "jane"}, 1, "usage: rolvek set PAGE FIELD=VALUE..."},
        {{"show"}, 1, "usage: rolvek show PAGE"},
        {{"show", "jane", "bob"}, 1, "usage: rolvek show PAGE"},
        {{"list", "--bogus"}, 1, "unknown option '--bogus'"},
        {{"remove", "jane", "--long"}, 1, "unknown option '--long'"},
        {{"defaults", "note=x"}, 1, "the defaults record holds only space"},
        {{"defaults", "space=x"}, 1, "whole number"},
        {{"list", "--dir"}, 1, "--dir needs a directory"},
        {{"--dir", "/nonexistent/door", "list"}, 2, "/nonexistent/door: Path not found"},
    };
    for (const Case& c : cases) {
        Result r = rolvek(dir, c.args);
        std::string name = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.code, c.code) << name << ": " << r.err;
        EXPECT_EQ(r.err.rfind("rolvek: ", 0), 0u) << name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << name << ": " << r.err;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(dir.read("user.dat"), users) << name;
    }
    EXPECT_EQ(dir.read("pages/jane/KEEP.TXT"), "kept");

    // No verb: the usage on the error stream; asked for, on the output.
    Result bare = rolvek(dir, {});
    EXPECT_EQ(bare.code, 1);
    EXPECT_EQ(bare.err.rfind("Usage: rolvek [--dir DIR] VERB", 0), 0u) << bare.err;
    Result help = rolvek(dir, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, bare.err);
    for (const char* verb : {"rolvek list", "rolvek show", "rolvek set", "rolvek defaults", "rolvek remove"})
        EXPECT_NE(help.out.find(verb), std::string::npos) << verb;
}

TEST_F(DoorMade, DamagedOrMissingUserFilesAreRefused)
{
    std::string defaults_with_page = patched(users, 0, page_name_at, "GHOST");
    std::string defaults_negative = patched_space(users, 0, 0xFFFFFFFF);
    std::string defaults_flagged = users;
    defaults_flagged[341] = 1;
    struct Case {
        const char* name;
        bool present;
        std::string file;
        std::string message;
    } cases[] = {
        {"missing", false, "", "rolvek: no user.dat here (the door makes one when it first starts)\n"},
        {"torn", true, users + "torn",
         "rolvek: user.dat is damaged: its size is not a whole number of 342-byte records\n"},
        {"empty", true, "", "rolvek: user.dat is damaged: it holds no defaults record\n"},
        {"page in defaults", true, defaults_with_page,
         "rolvek: user.dat is damaged: the defaults record (record 0) holds a page name\n"},
        {"negative defaults", true, defaults_negative,
         "rolvek: user.dat is damaged: the defaults record (record 0) has an allowance of -1 KB, out of range\n"},
        {"flagged defaults", true, defaults_flagged,
         "rolvek: user.dat is damaged: the defaults record (record 0) is marked as an account\n"},
    };
    const std::vector<std::vector<std::string>> runs {
        {"list"}, {"show", "jane"}, {"set", "jane", "note=x"}, {"defaults", "space=1"}, {"remove", "jane", "--files"}};
    for (const Case& c : cases) {
        fs::remove(dir.path() + "/user.dat");
        if (c.present)
            dir.write("user.dat", c.file);
        for (const auto& args : runs) {
            Result r = rolvek(dir, args);
            EXPECT_EQ(r.code, 2) << c.name << ", " << args[0];
            EXPECT_EQ(r.err, c.message) << c.name << ", " << args[0];
            EXPECT_EQ(dir.exists("user.dat"), c.present) << c.name;
            if (c.present) {
                EXPECT_EQ(dir.read("user.dat"), c.file) << c.name << ", " << args[0];
            }
        }
    }
    EXPECT_TRUE(dir.exists("pages/jane"));
}

// The owner saves the setup screen after the sysop changed the allowance:
// the owner's theme lands and the sysop's allowance stays.
TEST_F(DoorMade, AnOwnerSavingSetupKeepsTheSysopsChange)
{
    dir.write("DOOR.SYS", door_sys_file("Jane Roe", 45));
    DoorRun door(dir, {});
    Caller caller(door);
    ASSERT_TRUE(caller.enter()) << door.caller().text();
    caller.type("c");
    ASSERT_TRUE(caller.expect("Quit")) << door.caller().text();
    quietly({"set", "jane", "space=4096"});
    caller.type("a");
    ASSERT_TRUE(caller.expect("Theme (line 1): ")) << door.caller().text();
    caller.type("Owner's theme\r");
    ASSERT_TRUE(caller.expect("Quit")) << door.caller().text();
    caller.type("q");
    ASSERT_TRUE(caller.expect("Command: ")) << door.caller().text();
    caller.type("q");
    ASSERT_EQ(door.wait_exit(10000), 0);
    EXPECT_EQ(dir.read("user.dat"), patched(patched_space(users, 1, 4096), 1, theme1_at, "Owner's theme"));
}

// Twelve editors on twelve accounts while a node holds the lock: every one
// waits for it, and every change lands.
TEST(Editors, TwelveAtOnceAllLand)
{
    DoorDir dir;
    std::vector<AccountFields> accounts;
    for (int i = 1; i <= 12; ++i)
        accounts.push_back({"CALLER NUMBER" + std::to_string(i), "PAGE" + std::to_string(i)});
    const std::string users = user_dat_of(accounts);
    dir.write("user.dat", users);

    int node = open((dir.path() + "/user.dat").c_str(), O_RDWR);
    ASSERT_GE(node, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(node, F_SETLKW, &lock), 0);
    std::vector<std::unique_ptr<Rolvek>> editors;
    for (int i = 1; i <= 12; ++i)
        editors.push_back(std::make_unique<Rolvek>(
            dir.path(), std::vector<std::string> {"set", "page" + std::to_string(i), "space=" + std::to_string(1000 + i),
                                                  "note=editor " + std::to_string(i)}));
    for (const auto& e : editors)
        EXPECT_FALSE(e->ended()) << "an editor did not wait for the lock";
    close(node); // the node lets go

    std::string expected = users;
    for (std::size_t i = 1; i <= 12; ++i) {
        Result r = editors[i - 1]->wait();
        EXPECT_EQ(r.code, 0) << "editor " << i << ": " << r.err;
        expected = patched(patched_space(expected, i, static_cast<std::uint32_t>(1000 + i)), i, note_at,
                           "editor " + std::to_string(i));
    }
    EXPECT_EQ(dir.read("user.dat"), expected);
}

// A write that stops part way (the file-size limit stands in for a full
// disk mid-record): the record, and the page directory, stay as they were.
TEST_F(DoorMade, AWriteCutShortLeavesTheRecordAsItWas)
{
    dir.write("pages/bob/KEEP.TXT", "kept");
    RunOptions full {static_cast<long long>(2 * user_record_bytes + 100)};
    Result r = Rolvek(dir.path(), {"set", "bob", "name=Robert Smith", "theme3=late in the record", "root=homes"}, full).wait();
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "rolvek: user.dat: record 2 could not be written: Disk write error\n");
    EXPECT_EQ(dir.read("user.dat"), users);
    EXPECT_EQ(dir.read("pages/bob/KEEP.TXT"), "kept");
    EXPECT_FALSE(dir.exists("homes/bob"));

    RunOptions before_record {static_cast<long long>(2 * user_record_bytes)};
    Result retire = Rolvek(dir.path(), {"remove", "bob"}, before_record).wait();
    EXPECT_EQ(retire.code, 2);
    EXPECT_EQ(dir.read("user.dat"), users);
    quietly({"remove", "bob"});
    EXPECT_EQ(record(dir.read("user.dat"), 2), record(patched(patched(users, 2, caller_name_at, ""), 2, page_name_at, ""), 2));
}
