// Personal pages through the real door: a caller on a pty creates and edits
// an account, browses pages by address and moves files with real lrzsz
// programs on both ends of the line, also on telnet lines, through a host
// that rewrites the stream and with a hang-up in the middle; uploads and
// batches held to the space left and the page's file limit, and the
// scratch directory a killed door left.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/e2e/fault_checks.h"
#include "tests/e2e/harness.h"
#include "tests/log_lines.h"
#include "tests/pid_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int start_timeout = 10000;
constexpr int transfer_timeout = 30000;

// A string field of user.dat: length byte, then max bytes.
std::string field(std::string_view text, std::size_t max)
{
    std::string f(max + 1, '\0');
    f[0] = static_cast<char>(text.size());
    f.replace(1, text.size(), text);
    return f;
}

std::string little_endian32(std::int32_t value)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    return out;
}

struct Account {
    std::string caller_name, page_name, page_root;
    std::int32_t max_space_kb = 256;
    char flag = 2; // 1: a record of the earlier version, its name run together
};

std::string user_record(const Account& a, bool account_flag)
{
    return field(a.caller_name, 50) + field(a.page_name, 20) + field(a.page_root, 50) + field("", 40) +
           field("", 40) + field("", 40) + field(account_flag ? "00/00/00" : "", 8) +
           little_endian32(a.max_space_kb) + field("", 40) + field("", 40) + std::string(1, account_flag ? a.flag : '\0');
}

// The defaults record with this allowance, then the accounts.
std::string user_dat(std::int32_t default_kb, const std::vector<Account>& accounts = {})
{
    std::string out = user_record({"", "", "", default_kb}, false);
    for (const auto& a : accounts)
        out += user_record(a, true);
    return out;
}

// Every byte value, runs of FFh and the pairs a telnet line rewrites (CR
// NUL, CR LF, IAC commands), then bytes of every value mixed, so that a
// transfer that mangles control characters (XON, XOFF, CAN, CR, LF, FFh)
// shows.
std::string binary_content(std::size_t size, int seed)
{
    using namespace std::string_literals;
    std::string out;
    for (int b = 0; b < 256; ++b)
        out += static_cast<char>(b);
    for (std::size_t run : {1, 2, 3, 255, 256, 700})
        out += std::string(run, '\xFF') + "\r";
    out += "\r\0\r\n\n\xFF\xFB\x01\xFF\xFD\x00\xFF\xFA\x18\x01\xFF\xF0"s;
    out.resize(std::min(out.size(), size));
    for (std::size_t i = out.size(); i < size; ++i)
        out += static_cast<char>((i * 7 + static_cast<std::size_t>(seed) + (i >> 8)) & 0xFF);
    return out;
}

// The demo's door directory with John Doe calling through DOOR.SYS.
void remote_door(DoorDir& dir, const std::string& users)
{
    dir.copy_demo();
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\n");
    dir.write("DOOR.SYS", door_sys_file("John Doe", 45));
    dir.write("user.dat", users);
}

// A temporary directory of the caller's own machine.
class CallerDir {
public:
    CallerDir()
    {
        char name[] = "/tmp/vistrel-caller-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~CallerDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_host_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_host_file(const fs::path& path, std::string_view content)
{
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The one file a receiver stored in dir.
std::string only_file_in(const std::string& dir)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        files.push_back(e.path());
    EXPECT_EQ(files.size(), 1u) << dir;
    return files.empty() ? std::string() : read_host_file(files[0]);
}

// rw-r--r-- less the umask the door runs with (the test's own).
fs::perms normal_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<fs::perms>(0644 & ~mask);
}

// The caller's side of one visit.  Each expectation looks for its text in
// what the door sent after the previous one, so a prompt that shows twice
// on one screen is waited for twice.
class Visit {
public:
    Visit(const DoorDir& dir, DoorRun::Options options = {}) : door(dir, std::move(options)) {}

    bool expect(std::string_view text, int timeout_ms = 5000)
    {
        for (;;) {
            std::size_t at = door.caller().raw().find(text, mark_);
            if (at != std::string::npos) {
                mark_ = at + text.size();
                return true;
            }
            std::size_t size = door.caller().raw().size();
            if (!door.wait_caller_bytes(size + 1, timeout_ms))
                return false;
        }
    }
    void type(std::string_view keys) { door.caller_types(keys); }

    // Past the title screen to the main menu.
    void enter()
    {
        ASSERT_TRUE(expect("Press a key", start_timeout)) << door.caller().text() << door.console().text();
        type(" ");
        ASSERT_TRUE(expect("Command: ")) << door.caller().text();
    }

    // Answers the protocol question with key and runs the caller's program
    // once the door has started its side.
    int transfer(char key, const std::vector<std::string>& program, const std::string& dir)
    {
        EXPECT_TRUE(expect("(Z)modem? ")) << door.caller().text();
        type(std::string(1, key));
        EXPECT_TRUE(door.wait_door_child()) << "the door started no transfer";
        mark_ = door.caller().raw().size();
        return door.run_on_caller_line(program, dir, transfer_timeout);
    }

    // The door's word on the transfer just done; a key ends its wait.
    bool told(std::string_view result)
    {
        bool seen = expect(result, transfer_timeout);
        type(" ");
        return seen;
    }

    // From the main menu of a caller without a page: the page name and root 1,
    // each confirmed; the door then asks for the first theme line.
    void name_new_page(std::string_view name)
    {
        type("c");
        ASSERT_TRUE(expect("(max 8 char): ")) << door.caller().text();
        type(std::string(name) + "\r");
        ASSERT_TRUE(expect("OK (Y/N)? "));
        type("y");
        ASSERT_TRUE(expect("by number from the above list: ")) << door.caller().text();
        type("1\r");
        ASSERT_TRUE(expect("OK (Y/N)? "));
        type("y");
    }

    // From the contents screen: a command that asks for a file's name (U,
    // D, E), and the name.
    void file_command(char command, std::string_view name)
    {
        type(std::string(1, command));
        ASSERT_TRUE(expect("Filename: "));
        type(std::string(name) + "\r");
    }

    // From the main menu through the setup screen to the contents screen.
    void open_contents()
    {
        type("c");
        ASSERT_TRUE(expect("Modify Page Contents")) << door.caller().text();
        type("m");
        ASSERT_TRUE(expect(" Command: ")) << door.caller().text();
    }

    // From the main menu, visits an address; waits for its first prompt.
    void go_to(std::string_view address)
    {
        type("g");
        ASSERT_TRUE(expect("Enter the address of the page to visit")) << door.caller().text();
        type(std::string(address) + "\r");
    }

    DoorRun door;

private:
    std::size_t mark_ = 0;
};

struct Protocol {
    char key;
    std::vector<std::string> send, receive; // the caller's programs
    std::size_t size;                        // Xmodem pads to 128-byte blocks
};

void PrintTo(const Protocol& p, std::ostream* os) { *os << p.key << "modem, " << p.size << " bytes"; }

// The roads a caller's line takes to the door: a pty, and telnet lines on
// a socket and under a host's pty, the caller's telnet client escaping as
// it should.
struct Line {
    const char* name;
    DoorRun::Options options;
};

void PrintTo(const Line& line, std::ostream* os) { *os << line.name; }

const Line pty_line {"Pty", {}};
const Line socket_line {"Socket", {.caller_on_pty = false}};
const Line telnet_socket {"TelnetSocket", {.caller_on_pty = false, .caller_telnet = true}};
const Line telnet_pty_host {"TelnetPtyHost", {.caller_on_stdio = true, .caller_telnet = true}};

std::string line_name(const ::testing::TestParamInfo<Line>& info) { return info.param.name; }

} // namespace

// The whole life of a page: creation, setup, uploads, a visit by address in
// lower case with its script, a download, an erase, and the stored record.
TEST(PagesEndToEnd, CallerCreatesEditsFillsVisitsAndEmptiesAPage)
{
    DoorDir dir;
    remote_door(dir, user_dat(300));
    CallerDir caller;
    const std::string data = binary_content(3000, 1);
    fs::create_directories(caller.file("up"));
    write_host_file(caller.file("up/index.scr"), "TEXT=Hello from Bob\r\nWAIT=KEY\r\nRUN=PIC.ANS\r\n");
    write_host_file(caller.file("up/PIC.ANS"), "\x1b[1;33mBob's picture\r\n");
    write_host_file(caller.file("up/DATA.BIN"), data);

    Visit v(dir);
    v.enter();
    EXPECT_NE(v.door.caller().text().find("(C)reate an account"), std::string::npos) << v.door.caller().text();

    ASSERT_NO_FATAL_FAILURE(v.name_new_page("bob"));
    for (const char* theme : {"Bob's page\r", "Second line\r", "Third line\r"}) {
        ASSERT_TRUE(v.expect(":")) << v.door.caller().text();
        v.type(theme);
    }
    ASSERT_TRUE(v.expect("Press a key when ready")) << v.door.caller().text();
    EXPECT_TRUE(fs::is_directory(dir.path() + "/pages/bob"));
    v.type(" ");
    ASSERT_TRUE(v.expect("hange your setup")) << v.door.caller().text();
    ASSERT_TRUE(v.expect("Command: "));

    // Setup: the address in upper case, then a theme and the note edited.
    v.type("c");
    ASSERT_TRUE(v.expect("Your page is located at PAGES/BOB.")) << v.door.caller().text();
    ASSERT_TRUE(v.expect("Quit"));
    v.type("b");
    ASSERT_TRUE(v.expect("Theme (line 2): "));
    v.type("Edited line\r");
    ASSERT_TRUE(v.expect("Theme (Line 2): Edited line")) << v.door.caller().text();
    ASSERT_TRUE(v.expect("Quit"));
    v.type("d");
    ASSERT_TRUE(v.expect("Note: "));
    v.type("A note that is longer than forty characters, cut\r");
    ASSERT_TRUE(v.expect("Quit"));

    // Three uploads, each by another protocol; every one returns to setup.
    struct Upload {
        const char* name;
        char key;
        std::vector<std::string> program;
    };
    for (const Upload& u : {Upload{"index.scr", 'y', {"sb", "-q", "index.scr"}},
                            Upload{"PIC.ANS", 'z', {"sz", "-q", "PIC.ANS"}},
                            Upload{"DATA.BIN", 'z', {"sz", "-q", "DATA.BIN"}}}) {
        v.type("m");
        ASSERT_TRUE(v.expect(" Command: ")) << v.door.caller().text();
        ASSERT_NO_FATAL_FAILURE(v.file_command('u', u.name));
        EXPECT_EQ(v.transfer(u.key, u.program, caller.file("up")), 0) << u.name;
        ASSERT_TRUE(v.told("Upload done! ")) << v.door.caller().text();
        ASSERT_TRUE(v.expect("Modify Page Contents")) << v.door.caller().text();
        ASSERT_TRUE(v.expect("Quit"));
    }
    EXPECT_EQ(dir.read("pages/bob/DATA.BIN"), data);
    v.type("q");
    ASSERT_TRUE(v.expect("Command: "));

    // The page by its address in lower case: the script waits for a key
    // and hands over to the ANSI screen.
    v.go_to("pages/bob");
    ASSERT_TRUE(v.expect("Hello from Bob")) << v.door.caller().text();
    v.type("x");
    ASSERT_TRUE(v.expect("Bob's picture")) << v.door.caller().text();
    ASSERT_TRUE(v.expect("Press a key..."));
    v.type(" ");
    ASSERT_TRUE(v.expect("Command: "));

    // A download of the uploaded file.
    v.go_to("pages/bob/data.bin");
    ASSERT_TRUE(v.expect("Do you want to download this file (y/n)? ")) << v.door.caller().text();
    v.type("y");
    fs::create_directories(caller.file("down"));
    EXPECT_EQ(v.transfer('z', {"rz", "-q", "-y"}, caller.file("down")), 0);
    ASSERT_TRUE(v.told("Download done! Press a key.")) << v.door.caller().text();
    ASSERT_TRUE(v.expect("Command: ")) << v.door.caller().text();
    EXPECT_EQ(only_file_in(caller.file("down")), data);

    // Erasing: any answer but Y keeps the file, Y erases it.
    v.open_contents();
    for (char answer : {'n', 'y'}) {
        ASSERT_NO_FATAL_FAILURE(v.file_command('e', "data.bin"));
        ASSERT_TRUE(v.expect("Are you sure (y/n)? ")) << v.door.caller().text();
        v.type(std::string(1, answer));
        ASSERT_TRUE(v.expect(" Command: ")) << v.door.caller().text();
        EXPECT_EQ(dir.exists("pages/bob/DATA.BIN"), answer == 'n');
    }
    EXPECT_NE(v.door.caller().text().find("index.scr"), std::string::npos) << v.door.caller().text();
    v.type("q");
    ASSERT_TRUE(v.expect("Quit"));
    v.type("q");
    ASSERT_TRUE(v.expect("Command: "));
    v.type("q");
    EXPECT_EQ(v.door.wait_exit(), 0);

    // The defaults record untouched, then the new record's fixed bytes.
    std::string users = dir.read("user.dat");
    ASSERT_EQ(users.size(), 2u * 342);
    EXPECT_EQ(users.substr(0, 342), user_dat(300));
    std::string record = users.substr(342);
    auto expect_field = [&](std::size_t offset, std::size_t max, std::string_view text) {
        ASSERT_LE(text.size(), max);
        EXPECT_EQ(static_cast<unsigned char>(record[offset]), text.size()) << "field at " << offset;
        EXPECT_EQ(record.substr(offset + 1, text.size()), text) << "field at " << offset;
    };
    expect_field(0, 50, "JOHN DOE");
    expect_field(51, 20, "bob");
    expect_field(72, 50, "PAGES");
    expect_field(123, 40, "Bob's page");
    expect_field(164, 40, "Edited line");
    expect_field(205, 40, "Third line");
    expect_field(246, 8, "00/00/00");
    EXPECT_EQ(record.substr(255, 4), little_endian32(300));
    expect_field(259, 40, "");
    expect_field(300, 40, "A note that is longer than forty charact");
    EXPECT_EQ(record[341], 2); // an account of its owner's whole name
}

// A caller's terminal that types UTF-8: the letters code page 437 has are
// stored in the theme lines as CP437, those it lacks as "?"; a page's name
// keeps its plain rule.
TEST(PagesEndToEnd, TypedUtf8LettersAreStoredAsCodePage437)
{
    DoorDir dir;
    remote_door(dir, user_dat(300));
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\nNORIP\r\nUTF8\r\n");
    Visit v(dir);
    v.enter();
    ASSERT_NO_FATAL_FAILURE(v.name_new_page("bob"));
    for (const char* theme : {"stra\u00dfe \u00e9\r", "\u20ac5 \u263a\r", "\u00c5ngstr\u00f6m\r"}) {
        ASSERT_TRUE(v.expect(":")) << v.door.caller().text();
        v.type(theme);
    }
    ASSERT_TRUE(v.expect("Press a key when ready")) << v.door.caller().text();
    EXPECT_TRUE(v.door.caller().drew("stra\u00dfe \u00e9")) << v.door.caller().text(); // the echo, as typed
    v.type(" ");
    ASSERT_TRUE(v.expect("Command: "));
    v.type("q");
    EXPECT_EQ(v.door.wait_exit(), 0);
    std::string record = dir.read("user.dat").substr(342);
    EXPECT_EQ(record.substr(123, 9), "\x08stra\xE1" "e \x82");
    EXPECT_EQ(record.substr(164, 5), "\x04?5 ?");
    EXPECT_EQ(record.substr(205, 9), "\x08\x8Fngstr\x94m");
}

// Each protocol both ways on every kind of line: the caller's file uploaded
// under the name typed, then downloaded back byte for byte.  The caller's
// terminal is a UTF-8 one: binary bytes are never transcoded.
class PageTransfer : public ::testing::TestWithParam<std::tuple<Protocol, Line>> {};

TEST_P(PageTransfer, UploadAndDownloadAreByteExact)
{
    const Protocol& p = std::get<0>(GetParam());
    DoorDir dir;
    remote_door(dir, user_dat(256, {{"JOHN DOE", "BOB", "PAGES"}}));
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\nNORIP\r\nUTF8\r\n");
    fs::create_directories(dir.path() + "/pages/BOB");
    CallerDir caller;
    const std::string content = binary_content(p.size, p.key);
    write_host_file(caller.file("mine.bin"), content);
    chmod(caller.file("mine.bin").c_str(), 06777); // Y and Zmodem carry the mode
    fs::create_directories(caller.file("down"));

    Visit v(dir, std::get<1>(GetParam()).options);
    v.enter();
    v.open_contents();
    ASSERT_NO_FATAL_FAILURE(v.file_command('u', "STORED.BIN"));
    EXPECT_EQ(v.transfer(p.key, p.send, caller.path()), 0);
    ASSERT_TRUE(v.told("Upload done! " + std::to_string(p.size) + " bytes kept. Press a key.")) << v.door.caller().text();
    ASSERT_TRUE(v.expect("Modify Page Contents")) << v.door.caller().text();
    EXPECT_EQ(dir.read("pages/BOB/STORED.BIN"), content);
    EXPECT_EQ(fs::status(dir.path() + "/pages/BOB/STORED.BIN").permissions(), normal_mode());
    EXPECT_EQ(std::vector<fs::directory_entry>(fs::directory_iterator(dir.path() + "/pages/BOB"), {}).size(), 1u)
        << "nothing else is left in the page directory";
    v.type("q");
    ASSERT_TRUE(v.expect("Command: "));

    v.go_to("PAGES/BOB/stored.bin");
    ASSERT_TRUE(v.expect("(y/n)? ")) << v.door.caller().text();
    v.type("y");
    EXPECT_EQ(v.transfer(p.key, p.receive, caller.file("down")), 0);
    ASSERT_TRUE(v.told("Download done! Press a key.")) << v.door.caller().text();
    ASSERT_TRUE(v.expect("Command: ")) << v.door.caller().text();
    EXPECT_EQ(only_file_in(caller.file("down")), content);
    v.type("q");
    EXPECT_EQ(v.door.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lrzsz, PageTransfer,
    ::testing::Combine(::testing::Values(Protocol{'x', {"sx", "-q", "mine.bin"}, {"rx", "-q", "got.bin"}, 128 * 37},
                                         Protocol{'y', {"sb", "-q", "mine.bin"}, {"rb", "-q", "-y"}, 5001},
                                         Protocol{'Z', {"sz", "-q", "mine.bin"}, {"rz", "-q", "-y"}, 70001}),
                       ::testing::Values(pty_line, telnet_socket, telnet_pty_host)),
    [](const ::testing::TestParamInfo<std::tuple<Protocol, Line>>& test) {
        return std::string(1, std::get<0>(test.param).key) + "modem" + std::get<1>(test.param).name;
    });

// The log's transfer lines of the run, without their node.
std::vector<std::string> transfer_lines(const DoorDir& dir)
{
    std::vector<std::string> lines;
    for (const std::string& line : log_lines(dir.path() + "/vistrel.log"))
        if (line.find(" transfer ") != std::string::npos)
            lines.push_back(line.substr(line.find("transfer ")));
    return lines;
}

// 2 kb allowed, 1000 bytes used: 1048 bytes fit.  A file that reaches the
// space left and one byte is over it, whether it ends there or is cut short
// at the file size limit (Debian's receiver then ignores the failed writes
// and reports success): it is never kept, the caller reads why, and the
// log says so.
TEST(PageSpace, AnUploadOverTheSpaceLeftIsNeverKept)
{
    for (std::size_t size : {std::size_t(1048), std::size_t(1049), std::size_t(100000)}) {
        SCOPED_TRACE(size);
        DoorDir dir;
        remote_door(dir, user_dat(256, {{"JOHN DOE", "BOB", "PAGES", 2}}));
        dir.write("pages/BOB/OLD.TXT", std::string(1000, 'o'));
        CallerDir caller;
        write_host_file(caller.file("new.bin"), std::string(size, 'n'));

        Visit v(dir);
        v.enter();
        v.open_contents();
        ASSERT_TRUE(v.door.wait_caller("Space Left: 1048 bytes")) << v.door.caller().text();
        ASSERT_NO_FATAL_FAILURE(v.file_command('u', "new.bin"));
        bool fits = size <= 1048;
        v.transfer('z', {"sz", "-q", "new.bin"}, caller.path());
        ASSERT_TRUE(v.told(fits ? "Upload done! 1048 bytes kept. Press a key."
                                : "File NEW.BIN exceeded your space limit and was erased.\r\nPress a key."))
            << v.door.caller().text();
        ASSERT_TRUE(v.expect("Modify Page Contents")) << v.door.caller().text();
        EXPECT_EQ(dir.exists("pages/BOB/new.bin"), fits);
        EXPECT_EQ(dir.read("pages/BOB/OLD.TXT").size(), 1000u);
        std::vector<std::string> logged = transfer_lines(dir);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("pages/BOB/new.bin\" protocol=Zmodem direction=upload"), std::string::npos)
            << logged[0];
        EXPECT_TRUE(logged[0].ends_with(fits ? " bytes=1048 result=0 ended=exit" : " ended=space-limit")) << logged[0];
        EXPECT_NE(logged[0].find(fits ? " bytes=1048 " : " bytes=1049 "), std::string::npos) << logged[0];
    }
}

namespace {

// The largest total of the files under dir seen while the body ran,
// looked at as often as the machine allows.
template <typename Body>
std::uintmax_t most_bytes_under_while(const std::string& dir, Body body)
{
    std::atomic<bool> done {false};
    std::uintmax_t most = 0;
    std::thread watcher([&] {
        while (!done) {
            std::uintmax_t total = 0;
            std::error_code ec;
            for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code gone;
                std::uintmax_t size = it->is_regular_file(gone) ? it->file_size(gone) : 0;
                if (!gone)
                    total += size;
            }
            most = std::max(most, total);
            std::this_thread::yield();
        }
    });
    body();
    done = true;
    watcher.join();
    return most;
}


// The owner's upload of the caller's file under the name typed; the door
// is back at the setup screen afterwards.
void upload(Visit& v, const std::string& name, const std::string& file, const std::string& caller_dir)
{
    v.open_contents();
    ASSERT_NO_FATAL_FAILURE(v.file_command('u', name));
    v.transfer('z', {"sz", "-q", file}, caller_dir);
    ASSERT_TRUE(v.told("Upload done! ")) << v.door.caller().text();
    ASSERT_TRUE(v.expect("Modify Page Contents")) << v.door.caller().text();
    ASSERT_TRUE(v.expect("Quit"));
    v.type("q");
    ASSERT_TRUE(v.expect("Command: "));
}

} // namespace

// On a 2 kb page, a file far over the allowance never grows past it (and
// the one byte that reaches the file size limit) on disk while it
// arrives; a new copy of a file replaces the old one within the
// allowance, and one too big for it leaves the old copy.  A receiver
// that gave up is left as it ends, with the sender's last bytes on the
// line: every such transfer ends its visit.
TEST(PageSpace, AnUploadNeverGrowsPastTheAllowanceWhileItArrives)
{
    DoorDir dir;
    remote_door(dir, user_dat(256, {{"JOHN DOE", "BOB", "PAGES", 2}}));
    const std::string page = dir.path() + "/pages/BOB";
    fs::create_directories(page);
    CallerDir caller;
    write_host_file(caller.file("first.bin"), std::string(1500, 'f'));
    write_host_file(caller.file("second.bin"), std::string(1800, 's'));
    write_host_file(caller.file("over.bin"), std::string(2049, 'o'));
    write_host_file(caller.file("huge.bin"), std::string(30u << 20, 'h'));
    write_host_file(caller.file("rest.bin"), std::string(248, 'r'));
    {
        Visit v(dir);
        v.enter();
        upload(v, "OLD.BIN", "first.bin", caller.path());
        upload(v, "OLD.BIN", "second.bin", caller.path()); // 1800 of the 2048 once the old copy is counted out
        EXPECT_EQ(dir.read("pages/BOB/OLD.BIN"), std::string(1800, 's'));
        v.open_contents();
        ASSERT_NO_FATAL_FAILURE(v.file_command('u', "OLD.BIN"));
        v.transfer('z', {"sz", "-q", "over.bin"}, caller.path());
        ASSERT_TRUE(v.told("exceeded your space limit")) << v.door.caller().text();
        ASSERT_TRUE(v.expect("Modify Page Contents")) << v.door.caller().text();
        EXPECT_EQ(dir.read("pages/BOB/OLD.BIN"), std::string(1800, 's'));
    }
    {
        Visit v(dir);
        v.enter();
        v.open_contents();
        ASSERT_NO_FATAL_FAILURE(v.file_command('u', "HUGE.BIN"));
        std::uintmax_t most = most_bytes_under_while(page, [&] {
            v.transfer('z', {"sz", "-q", "huge.bin"}, caller.path());
            EXPECT_TRUE(v.told("exceeded your space limit")) << v.door.caller().text();
            EXPECT_TRUE(v.expect("Modify Page Contents")) << v.door.caller().text();
        });
        EXPECT_GE(most, 1800u);
        EXPECT_LE(most, 2049u);
        EXPECT_FALSE(dir.exists("pages/BOB/HUGE.BIN"));
    }
    // Nothing was left behind, and an upload that fits exactly is kept.
    EXPECT_EQ(std::vector<fs::directory_entry>(fs::directory_iterator(page), {}).size(), 1u);
    Visit v(dir);
    v.enter();
    v.open_contents();
    ASSERT_TRUE(v.door.wait_caller("Space Used: 1800 bytes")) << v.door.caller().text();
    ASSERT_NO_FATAL_FAILURE(v.file_command('u', "REST.BIN"));
    EXPECT_EQ(v.transfer('z', {"sz", "-q", "rest.bin"}, caller.path()), 0);
    ASSERT_TRUE(v.told("Upload done! 248 bytes kept.")) << v.door.caller().text();
    ASSERT_TRUE(v.expect("Modify Page Contents")) << v.door.caller().text();
    v.type("m");
    ASSERT_TRUE(v.door.wait_caller("Space Left: 0 bytes")) << v.door.caller().text();
    EXPECT_EQ(dir.read("pages/BOB/REST.BIN"), std::string(248, 'r'));
    v.type("q");
    ASSERT_TRUE(v.expect("Quit"));
    v.type("q");
    ASSERT_TRUE(v.expect("Command: "));
    v.type("q");
    EXPECT_EQ(v.door.wait_exit(), 0);
}

// A batch of many files, each within the file size limit, to a page with
// 16 kb left: the page never holds more than the allowance and one
// transfer block while it arrives (the door looks at the scratch
// directory before it hands the receiver more and ends it once the batch
// passes the space left), the caller reads why, nothing is kept and the
// log says so.  A batch within the space left keeps the file of the name
// typed.
class UploadBatch : public ::testing::TestWithParam<char> {};

TEST_P(UploadBatch, NeverHoldsMoreThanTheSpaceLeftWhileItArrives)
{
    const char protocol = GetParam();
    const std::string sender = protocol == 'z' ? "sz" : "sb";
    DoorDir dir;
    remote_door(dir, user_dat(256, {{"JOHN DOE", "BOB", "PAGES", 16}}));
    const std::string page = dir.path() + "/pages/BOB";
    fs::create_directories(page);
    CallerDir caller;
    std::vector<std::string> batch = {sender, "-q"};
    for (int i = 0; i < 40; ++i) {
        batch.push_back("f" + std::to_string(i) + ".bin");
        write_host_file(caller.file(batch.back()), std::string(12000, static_cast<char>('a' + i % 26)));
    }
    constexpr std::uintmax_t allowance = 16 * 1024;
    constexpr std::uintmax_t block = 8192; // a Zmodem block at its largest
    Visit v(dir);
    v.enter();
    v.open_contents();
    ASSERT_NO_FATAL_FAILURE(v.file_command('u', "MANY.BIN"));
    std::uintmax_t most = most_bytes_under_while(page, [&] {
        v.transfer(protocol, batch, caller.path());
        EXPECT_TRUE(v.told("File MANY.BIN exceeded your space limit and was erased.\r\nPress a key."))
            << v.door.caller().text();
        EXPECT_TRUE(v.expect("Modify Page Contents")) << v.door.caller().text();
    });
    EXPECT_GE(most, allowance - 12000);
    EXPECT_LE(most, allowance + block);
    EXPECT_TRUE(fs::is_empty(page));
    std::vector<std::string> logged = transfer_lines(dir);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].ends_with(" ended=space-limit")) << logged[0];

    // Three files within the space left: the one named as the caller typed it.
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        write_host_file(caller.file(name), std::string(3000, name[0]));
    v.type("m");
    ASSERT_NO_FATAL_FAILURE(v.file_command('u', "B.BIN"));
    v.transfer(protocol, {sender, "-q", "a.bin", "b.bin", "c.bin"}, caller.path());
    ASSERT_TRUE(v.told("Upload done! 3000 bytes kept.")) << v.door.caller().text();
    ASSERT_TRUE(v.expect("Modify Page Contents")) << v.door.caller().text();
    EXPECT_EQ(dir.read("pages/BOB/B.BIN"), std::string(3000, 'b'));
    EXPECT_EQ(std::vector<fs::directory_entry>(fs::directory_iterator(page), {}).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(DemoBatchFiles, UploadBatch, ::testing::Values('y', 'z'),
                         [](const auto& p) { return std::string(1, p.param) + "modem"; });

// A caller's sender asks the demo's upload batch files to run a command on
// the door's host; none does.  The Xmodem and Ymodem receivers do not
// speak Zmodem and are cancelled as a terminal program cancels them; the
// Zmodem one runs restricted.
class UploadCommand : public ::testing::TestWithParam<char> {};

TEST_P(UploadCommand, ASendersCommandNeverRunsOnTheHost)
{
    DoorDir dir;
    remote_door(dir, user_dat(256, {{"JOHN DOE", "BOB", "PAGES"}}));
    fs::create_directories(dir.path() + "/pages/BOB");
    CallerDir caller;
    const std::string marker = dir.path() + "/RAN";
    const std::string attack = "timeout 2 sz -c 'touch " + marker + "'; printf '" + std::string(10, '\x18') +
                               std::string(10, '\b') + "'";
    Visit v(dir);
    v.enter();
    v.open_contents();
    ASSERT_NO_FATAL_FAILURE(v.file_command('u', "CMD.TXT"));
    v.transfer(GetParam(), {"sh", "-c", attack}, caller.path());
    // The caller's sender may still be reading when the result comes (the
    // door waits 2 s at the most), and its cancel may be taken for the key:
    // the result is read on the sysop's screen.
    ASSERT_TRUE(v.door.wait_until([&] { return v.door.console().drew("Upload failed"); }, transfer_timeout))
        << v.door.console().text();
    v.type(" ");
    ASSERT_TRUE(v.expect("Modify Page Contents")) << v.door.caller().text();
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(dir.exists("pages/BOB/CMD.TXT"));
}

INSTANTIATE_TEST_SUITE_P(DemoBatchFiles, UploadCommand, ::testing::Values('x', 'y', 'z'),
                         [](const auto& p) { return std::string(1, p.param) + "modem"; });

// The caller's time runs out while a transfer program runs: the door ends
// it, and then the session as the time limit does (a line end, exit code
// 0).  The PC's clock runs six times as fast here, so the drop file's one
// minute lasts 10 s.  On a pty the door relays the program's line; on a
// socket the program has the line itself.
class TransferTimeLimit : public ::testing::TestWithParam<bool> {};

TEST_P(TransferTimeLimit, ATransferThatOutlivesTheCallersTimeIsEnded)
{
    DoorDir dir;
    remote_door(dir, user_dat(256, {{"JOHN DOE", "BOB", "PAGES"}}));
    dir.write("DOOR.SYS", door_sys_file("John Doe", 1));
    dir.write("Zup.BAT", "#!/bin/sh\necho $$ > sleeper.pid\nexec sleep 600\n");
    fs::permissions(dir.path() + "/Zup.BAT", fs::perms::owner_all);
    fs::create_directories(dir.path() + "/pages/BOB");
    Visit v(dir, {.env = fast_clock_env(6), .caller_on_pty = GetParam()});
    v.enter();
    v.open_contents();
    ASSERT_NO_FATAL_FAILURE(v.file_command('u', "LATE.BIN"));
    ASSERT_TRUE(v.expect("(Z)modem? ")) << v.door.caller().text();
    std::size_t mark = v.door.caller().raw().size();
    v.type("z");
    ASSERT_TRUE(v.door.wait_door_child()) << "the door started no transfer";
    int code = v.door.wait_exit(30000);
    EXPECT_EQ(code, 0);
    expect_orderly_end(v.door, code);
    EXPECT_EQ(v.door.caller().raw().substr(mark), "Z\r\n\r\n\x1B[0m"); // the answer's line, the end's, the colours reset
    EXPECT_TRUE(process_in_file_ended(dir.path() + "/sleeper.pid"));
}

INSTANTIATE_TEST_SUITE_P(Wires, TransferTimeLimit, ::testing::Values(true, false),
                         [](const auto& p) { return std::string(p.param ? "Pty" : "Socket"); });

namespace {

// Bob's page beside things that are not his: a secret in the door's
// directory, Eve's page, and links in Bob's directory that lead to both.
void guarded_door(DoorDir& dir)
{
    remote_door(dir, user_dat(256, {{"JOHN DOE", "BOB", "PAGES"}}));
    dir.write("SECRET.TXT", "door secret\r\n");
    dir.write("pages/EVE/PRIVATE.TXT", "eve private\r\n");
    dir.write("pages/BOB/ABOUT.TXT", "about bob\r\n");
    dir.write("pages/BOB/.big", "hidden big\r\n");
    const std::string bob = dir.path() + "/pages/BOB/";
    fs::create_symlink("../../SECRET.TXT", bob + "LINK.TXT");
    fs::create_symlink(dir.path() + "/pages/EVE/PRIVATE.TXT", bob + "ABS.TXT");
    fs::create_symlink(dir.path(), bob + "LINKDIR");
}

// What must be as it was after any of the visits below.
void expect_outside_untouched(const DoorDir& dir, Visit& v)
{
    EXPECT_EQ(dir.read("SECRET.TXT"), "door secret\r\n");
    EXPECT_EQ(dir.read("pages/EVE/PRIVATE.TXT"), "eve private\r\n");
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/pages/BOB/LINK.TXT"));
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/pages/BOB/ABS.TXT"));
    const std::string& seen = v.door.caller().raw();
    EXPECT_EQ(seen.find("door secret"), std::string::npos);
    EXPECT_EQ(seen.find("eve private"), std::string::npos);
    EXPECT_EQ(seen.find("hidden big"), std::string::npos);
    EXPECT_EQ(dir.read("pages/BOB/.big"), "hidden big\r\n");
}

} // namespace

TEST(PageSafety, AddressesReachNothingOutsideThePage)
{
    DoorDir dir;
    guarded_door(dir);
    Visit v(dir);
    v.enter();
    struct Case {
        const char* address;
        const char* answer;
    };
    const Case cases[] = {
        {"pages/bob/about.txt", "about bob"},           // case differs: Bob's own file
        {"pages/bob/LINK.TXT", "File not found! Press a key."},
        {"pages/bob/ABS.TXT", "File not found! Press a key."},
        {"pages/bob/LINKDIR", "File not found! Press a key."},
        {"pages/bob/..", "File not found! Press a key."},
        {"pages/bob/../../SECRET.TXT", "File not found! Press a key."},
        {"pages/bob/C:SECRET.TXT", "File not found! Press a key."},
        {"pages/bob/CON", "File not found! Press a key."},
        {"pages/bob/nul.txt", "File not found! Press a key."},
        {"pages/bob/COM1", "File not found! Press a key."},
        {"pages/bob/.big", "File not found! Press a key."},
        {"pages/../SECRET.TXT", "File/directory not found! Press a key."},
        {"pages/./SECRET.TXT", "File/directory not found! Press a key."},
        {"/tmp/x", "File/directory not found! Press a key."},
        {"c:/pages/bob", "File/directory not found! Press a key."},
        {"pages\\bob", "Make sure to use / and not \\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        v.go_to(c.address);
        ASSERT_TRUE(v.expect(c.answer)) << v.door.caller().text();
        v.type(" ");
        ASSERT_TRUE(v.expect("Command: ")) << v.door.caller().text();
    }
    // The page's own list holds its plain file only.
    v.go_to("pages/bob");
    ASSERT_TRUE(v.expect("List of files in pages/bob")) << v.door.caller().text();
    ASSERT_TRUE(v.expect("Press a key")) << v.door.caller().text();
    std::string list = v.door.caller().text();
    EXPECT_NE(list.find("ABOUT.TXT"), std::string::npos) << list;
    for (const char* hidden : {"LINK.TXT", "ABS.TXT", "LINKDIR", ".big"})
        EXPECT_EQ(list.find(hidden), std::string::npos) << hidden << "\n" << list;
    expect_outside_untouched(dir, v);
}

// Each script is its own file of Bob's page; a refused name ends the script
// with a message and the door goes on.
TEST(PageSafety, ScriptNamesStayInThePage)
{
    DoorDir dir;
    guarded_door(dir);
    struct Case {
        const char* script;
        const char* answer;
    };
    // The script's own message for a name that is not a plain page file.
    const char* bad_name = "Invalid characters in filename specification in script, aborting";
    const Case cases[] = {
        {"SHOW=..\\..\\SECRET.TXT", bad_name},
        {"SHOW=/etc/passwd", bad_name},
        {"RUN=../EVE/PRIVATE.TXT", bad_name},
        {"SHOW=LINK.TXT", "File LINK.TXT not found."},
        {"SHOW=ABS.TXT", "File ABS.TXT not found."},
        {"SHOW=C:SECRET.TXT", bad_name},
        {"SHOW=CON", bad_name},
        {"SHOW=MISSING.TXT", "File MISSING.TXT not found."},
        {"RUN=LINK.TXT", "File not found! Press a key."},
        {"RUN=NUL", bad_name},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        dir.write("pages/BOB/T" + std::to_string(i) + ".SCR", std::string(cases[i].script) + "\r\nTEXT=after\r\n");
    Visit v(dir);
    v.enter();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].script);
        v.go_to("pages/bob/t" + std::to_string(i) + ".scr");
        ASSERT_TRUE(v.expect(cases[i].answer)) << v.door.caller().text();
        if (std::string_view(cases[i].answer).ends_with(" not found.")) {
            ASSERT_TRUE(v.expect("after")) << v.door.caller().text(); // a missing SHOW file ends only the SHOW
        } else {
            v.type(" ");
        }
        ASSERT_TRUE(v.expect("Command: ")) << v.door.caller().text();
    }
    expect_outside_untouched(dir, v);
}

// The owner's typed names: refused before anything is listed, sent,
// received or erased.
TEST(PageSafety, TypedFileNamesStayInThePage)
{
    DoorDir dir;
    guarded_door(dir);
    Visit v(dir);
    v.enter();
    v.open_contents();
    std::string shown = v.door.caller().text();
    EXPECT_NE(shown.find("Space Used: 23 bytes"), std::string::npos) << shown; // .big counts, the links do not
    for (const char* hidden : {"LINK.TXT", "ABS.TXT", "LINKDIR", ".big"})
        EXPECT_EQ(shown.find(hidden), std::string::npos) << hidden;
    const std::pair<char, const char*> cases[] = {
        {'e', "..\\SECRET.TXT"}, {'e', "../SECRET.TXT"}, {'e', "C:SECRET.TXT"}, {'e', "/tmp/x"},
        {'e', "LINK.TXT"},       {'e', "link.txt"},      {'e', "ABS.TXT"},      {'e', "LINKDIR"},
        {'e', "*.*"},            {'e', "ABOUT.?XT"},     {'e', "CON"},          {'e', "nul"},
        {'e', "COM1.TXT"},       {'e', ".."},            {'u', "LINK.TXT"},     {'u', "../EVIL.TXT"},
        {'u', "CON"},            {'d', "ABS.TXT"},       {'d', "LINKDIR"},      {'d', "..\\SECRET.TXT"},
        // Options of the transfer programs, and hidden files.
        {'u', "-ZUC"},           {'u', "--help"},        {'u', ".big"},         {'d', "-q"},
        {'d', ".big"},           {'e', ".big"},          {'e', "-ZUC"},
    };
    for (auto [action, name] : cases) {
        SCOPED_TRACE(std::string(1, action) + " " + name);
        ASSERT_NO_FATAL_FAILURE(v.file_command(action, name));
        ASSERT_TRUE(v.expect("Invalid characters in filename.  Press a key.")) << v.door.caller().text();
        v.type(" ");
        ASSERT_TRUE(v.expect(" Command: ")) << v.door.caller().text();
    }
    EXPECT_EQ(v.door.caller().raw().find("(Z)modem? "), std::string::npos) << "a transfer was offered";
    EXPECT_TRUE(dir.exists("pages/BOB/ABOUT.TXT"));
    EXPECT_FALSE(dir.exists("pages/EVIL.TXT"));
    expect_outside_untouched(dir, v);
}

// A file put into the page by another program under a name that holds a
// terminal sequence (an OSC 52 clipboard write, a title change) is left
// out of every list, so that its bytes never reach a caller's line.
TEST(PageSafety, AFileNameNeverWritesIntoTheCallersTerminal)
{
    DoorDir dir;
    remote_door(dir, user_dat(256, {{"JOHN DOE", "BOB", "PAGES"}}));
    dir.write("pages/BOB/PLAIN.TXT", "plain\r\n");
    dir.write("pages/BOB/a\x1B]52;c;SGVsbG8=\x07b.txt", "clipboard\r\n");
    dir.write("pages/BOB/t\x1B]0;owned\x07.txt", "title\r\n");
    Visit v(dir);
    v.enter();
    v.go_to("pages/bob");
    ASSERT_TRUE(v.expect("PLAIN.TXT")) << v.door.caller().text();
    ASSERT_TRUE(v.expect("Press a key")) << v.door.caller().text();
    v.type(" ");
    ASSERT_TRUE(v.expect("Command: ")) << v.door.caller().text();
    v.open_contents();
    const std::string& seen = v.door.caller().raw();
    EXPECT_NE(seen.find("PLAIN.TXT", seen.find("Modifying Page Contents")), std::string::npos) << v.door.caller().text();
    for (const char* sequence : {"\x1B]", "52;c;", "owned", "\x07"})
        EXPECT_EQ(seen.find(sequence), std::string::npos) << v.door.caller().text();
    EXPECT_EQ(v.door.console().raw().find("52;c;"), std::string::npos);
}

// Two nodes take the same page name at the same moment: one gets it, the
// other is told it is taken, and user.dat holds whole records.
TEST(PageAccounts, TwoNodesCreatingOneNameAtOnceEndWithOneRecord)
{
    DoorDir dir;
    remote_door(dir, user_dat(256));
    Visit first(dir);
    Visit second(dir);
    for (Visit* v : {&first, &second}) {
        v->enter();
        ASSERT_NO_FATAL_FAILURE(v->name_new_page("twin"));
        for (const char* theme : {"one\r", "two\r"}) {
            ASSERT_TRUE(v->expect(":"));
            v->type(theme);
        }
        ASSERT_TRUE(v->expect(":"));
    }
    // The last theme line ends on both nodes together.
    first.type("three\r");
    second.type("three\r");
    int saved = 0, refused = 0;
    for (Visit* v : {&first, &second}) {
        ASSERT_TRUE(v->expect("Press a key")) << v->door.caller().text();
        const std::string& seen = v->door.caller().raw();
        saved += seen.find("Your information has been saved.") != std::string::npos;
        refused += seen.find("That username is already used.  Press a key.") != std::string::npos;
    }
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(refused, 1);
    std::string users = dir.read("user.dat");
    EXPECT_EQ(users.size(), 2u * 342);
    int twins = 0;
    for (std::size_t at = 342; at + 342 <= users.size(); at += 342)
        twins += users.substr(at + 51, 5) == std::string("\x04twin", 5);
    EXPECT_EQ(twins, 1);
}

TEST(PageAccounts, ACallerWithANameLongerThanTheRecordFindsTheAccountOnTheNextCall)
{
    DoorDir dir;
    remote_door(dir, user_dat(256));
    // 63 characters: the record keeps the first 50 of "FIRST LAST".
    const std::string name = std::string(30, 'M') + " " + std::string(32, 'X');
    dir.write("DOOR.SYS", door_sys_file(name, 45));
    {
        Visit first(dir);
        first.enter();
        ASSERT_NO_FATAL_FAILURE(first.name_new_page("longname"));
        for (const char* theme : {"one\r", "two\r", "three\r"}) {
            ASSERT_TRUE(first.expect(":"));
            first.type(theme);
        }
        ASSERT_TRUE(first.expect("Your information has been saved.")) << first.door.caller().text();
    }
    Visit second(dir);
    second.enter();
    second.type("c");
    ASSERT_TRUE(second.expect("Modify Page Contents")) << second.door.caller().text();
    EXPECT_EQ(second.door.caller().raw().find("(max 8 char): "), std::string::npos);
}

// Callers whose names differ from an owner's only in their spaces, or
// after the 30th letter, are other callers; the owner of a record of the
// earlier version, which holds the name run together, takes it up once.
TEST(PageAccounts, ALookAlikeNameNeverOwnsAnotherCallersPage)
{
    DoorDir dir;
    const std::string a30(30, 'A');
    remote_door(dir, user_dat(256, {{"JOHN VAN DYKE", "spaced", "PAGES"},
                                    {"JOHN VANDYKE", "joined", "PAGES"},
                                    {a30 + "XXXXX SMITH", "long", "PAGES"},
                                    {"MARY ANNLEE", "mary", "PAGES", 256, 1}}));
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\nNORIP\r\n");
    struct Case {
        std::string name;
        const char* owns; // the page the caller is served as owner, or nullptr
    } cases[] = {
        {"John Van Dyke", "spaced"},
        {"john v a n d y k e", nullptr},
        {"John  Van Dyke", nullptr},
        {"JohnVan Dyke", nullptr},
        {"John VanDyke", "joined"},
        {a30 + "YYYYY Smith", nullptr},
        {a30 + "xxxxx smith", "long"},
        {"Mary Ann Lee", "mary"}, // the earlier record, rewritten under the whole name
        {"Mary AnnLee", nullptr},
        {"Mary  Ann Lee", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("DOOR.SYS", door_sys_file(c.name, 45));
        Visit v(dir);
        ASSERT_NO_FATAL_FAILURE(v.enter());
        if (!c.owns) {
            EXPECT_NE(v.door.caller().text().find("reate an account"), std::string::npos) << v.door.caller().text();
        } else {
            v.type("c");
            ASSERT_TRUE(v.expect("You are " + std::string(c.owns) + ".")) << v.door.caller().text();
        }
        v.door.hang_up();
        EXPECT_EQ(v.door.wait_exit(), 0);
    }
    const std::string users = dir.read("user.dat");
    ASSERT_EQ(users.size(), 5u * 342);
    EXPECT_EQ(users.substr(4 * 342, 51), field("MARY ANN LEE", 50));
    EXPECT_EQ(users[5 * 342 - 1], 2);
    EXPECT_EQ(users.substr(342, 3 * 342), user_dat(256, {{"JOHN VAN DYKE", "spaced", "PAGES"},
                                                         {"JOHN VANDYKE", "joined", "PAGES"},
                                                         {a30 + "XXXXX SMITH", "long", "PAGES"}}).substr(342));
}

// Hosts between the door and the caller's Zmodem, each as it is: one that
// turns every LF the door sends into CR LF (its start script sets
// ZMODEM_ESCAPE=1, so the demo's Zmodem download escapes every control
// character), and Synchronet's native socket door,
// whose DOOR32.SYS says comm type 2 for a socket it has already stripped
// of telnet (NOTELNET).  A download and an upload of every byte value
// arrive byte for byte.
struct TransferHost {
    const char* name;
    std::string control_file;
    std::string drop_file_name;
    std::string drop_file;
    DoorRun::Options options;
};

void PrintTo(const TransferHost& host, std::ostream* os) { *os << host.name; }

class HostTransfer : public ::testing::TestWithParam<TransferHost> {};

TEST_P(HostTransfer, ZmodemIsByteExactBothWays)
{
    const TransferHost& host = GetParam();
    DoorDir dir;
    remote_door(dir, user_dat(256, {{"JOHN DOE", "BOB", "PAGES"}}));
    dir.write("DOOR.CTL", host.control_file);
    dir.write(host.drop_file_name, host.drop_file);
    const std::string content = binary_content(20000, 3);
    dir.write("pages/BOB/DATA.BIN", content);
    CallerDir caller;
    write_host_file(caller.file("mine.bin"), content);
    fs::create_directories(caller.file("down"));

    Visit v(dir, host.options);
    v.enter();
    if (host.options.host_lf_to_crlf) {
        EXPECT_NE(v.door.caller().raw().find("\r\r\n"), std::string::npos) << "the host rewrites the stream";
    }
    v.go_to("pages/bob/data.bin");
    ASSERT_TRUE(v.expect("(y/n)? ")) << v.door.caller().text();
    v.type("y");
    EXPECT_EQ(v.transfer('z', {"rz", "-q", "-y"}, caller.file("down")), 0);
    ASSERT_TRUE(v.told("Download done! Press a key.")) << v.door.caller().text();
    EXPECT_EQ(only_file_in(caller.file("down")), content);
    ASSERT_TRUE(v.expect("Command: ")) << v.door.caller().text();

    v.open_contents();
    ASSERT_NO_FATAL_FAILURE(v.file_command('u', "UP.BIN"));
    EXPECT_EQ(v.transfer('z', {"sz", "-q", "mine.bin"}, caller.path()), 0);
    ASSERT_TRUE(v.told("Upload done! 20000 bytes kept.")) << v.door.caller().text();
    EXPECT_EQ(dir.read("pages/BOB/UP.BIN"), content);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostTransfer,
    ::testing::Values(TransferHost {"LfToCrLf", "BBSTYPE DOORSYS\r\nNORIP\r\n", "DOOR.SYS", door_sys_file("John Doe", 45),
                                    {.env = {"ZMODEM_ESCAPE=1"}, .host_lf_to_crlf = true}},
                      TransferHost {"SynchronetDoor32Socket", "BBSTYPE DOOR32\r\nNOTELNET\r\nNORIP\r\n", "DOOR32.SYS",
                                    "2\n3\n38400\nSynchronet 3.22\n1\nJohn Doe\nJohn\n100\n45\n1\n1",
                                    {.caller_on_pty = false}}),
    [](const ::testing::TestParamInfo<TransferHost>& host) { return std::string(host.param.name); });

namespace {

// ENiGMA½'s recipe: the demo's wrapper starts the door on standard input
// and output, and the host turns every LF the door sends into CR LF.
DoorRun::Options enigma_recipe(const DoorDir& dir)
{
    fs::create_symlink(VISTREL_BINARY, dir.path() + "/vistrel");
    return {.args = {"1", dir.path()},
            .binary = dir.path() + "/enigma-door.sh",
            .caller_on_stdio = true,
            .host_lf_to_crlf = true};
}

// What SyncTERM's Zmodem does where lrzsz's differs, played on what the door
// sends before the caller's lrzsz reads it.  Once a receiver has asked for
// every control character escaped (ZRINIT with ESCCTL in ZF0), SyncTERM
// drops each control character that comes without ZDLE before it
// ("Dropping unescaped ctrl char"), the CR LF after a hex header among
// them, and then refuses every hex header for its missing LF.
class SyncTermZmodem {
public:
    std::string operator()(std::string_view bytes)
    {
        std::string out;
        for (char c : bytes)
            take(c, out);
        return out;
    }
    bool escape_all() const { return escape_all_; }

private:
    static constexpr char zdle = '\x18';
    static constexpr std::string_view hex_start = "**\x18"
                                                  "B";
    static constexpr std::size_t hex_length = hex_start.size() + 14; // type, four flags, CRC-16

    void take(char c, std::string& out)
    {
        if (header_.size() < hex_start.size() ? c == hex_start[header_.size()] : header_.size() < hex_length) {
            header_ += c;
            if (header_.size() == hex_length)
                end_header(out);
            return;
        }
        std::string held;
        held.swap(header_);
        for (char h : held)
            plain(h, out);
        if (c == hex_start[0])
            header_ = c;
        else
            plain(c, out);
    }

    void plain(char c, std::string& out)
    {
        const bool control = (static_cast<unsigned char>(c) & 0x60) == 0;
        if (!(escape_all_ && control && c != zdle))
            out += c;
    }

    void end_header(std::string& out)
    {
        if (!escape_all_) {
            out += header_;
            const int type = std::stoi(header_.substr(4, 2), nullptr, 16);
            const int zf0 = std::stoi(header_.substr(12, 2), nullptr, 16);
            escape_all_ = type == 1 && (zf0 & 0x40) != 0; // ZRINIT, ESCCTL
        }
        header_.clear();
    }

    bool escape_all_ = false;
    std::string header_; // the start of a hex header, held until it is whole
};

} // namespace

// A caller with SyncTERM, on a plain telnet line as the README's socat
// recipe gives it and behind ENiGMA½: the terminal shows what comes until
// it sees the Zmodem start (the protocol question stays whole on its
// line), and its Zmodem refuses what the door's receiver says once that
// has asked for every control character escaped.  The door's receiver
// never asks, so an upload and a download of every byte value arrive whole.
class SyncTermCaller : public ::testing::TestWithParam<bool> {};

TEST_P(SyncTermCaller, UploadAndDownloadWithItsZmodem)
{
    DoorDir dir;
    remote_door(dir, user_dat(256, {{"JOHN DOE", "BOB", "PAGES"}}));
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\nNORIP\r\n");
    fs::create_directories(dir.path() + "/pages/BOB");
    CallerDir caller;
    const std::string content = binary_content(30000, 9);
    write_host_file(caller.file("mine.bin"), content);
    fs::create_directories(caller.file("down"));
    Visit v(dir, GetParam() ? enigma_recipe(dir) : telnet_socket.options);
    const std::string question = "Choose a protocol: (X)modem, (Y)modem, (Z)modem? Z";

    // Until the Zmodem start the terminal draws what comes; it reads that
    // start itself.
    auto until_zmodem_start = [&](SyncTermZmodem& syncterm) {
        ASSERT_TRUE(v.expect("(Z)modem? ")) << v.door.caller().text();
        const std::size_t mark = v.door.caller().raw().size();
        v.type("z");
        ASSERT_TRUE(v.expect("**\x18"
                             "B"))
            << v.door.caller().text();
        syncterm(v.door.caller().raw().substr(mark));
        const std::string screen = v.door.caller().text();
        EXPECT_NE(screen.find("\n" + question + "\n"), std::string::npos) << screen;
    };

    v.enter();
    v.open_contents();
    ASSERT_NO_FATAL_FAILURE(v.file_command('u', "MINE.BIN"));
    SyncTermZmodem upload;
    ASSERT_NO_FATAL_FAILURE(until_zmodem_start(upload));
    EXPECT_EQ(v.door.run_on_caller_line({"sz", "-q", "mine.bin"}, caller.path(), transfer_timeout, std::ref(upload)),
              0);
    EXPECT_FALSE(upload.escape_all()) << "the door's receiver asked for every control character escaped";
    ASSERT_TRUE(v.told("Upload done! 30000 bytes kept. Press a key.")) << v.door.caller().text();
    EXPECT_EQ(dir.read("pages/BOB/MINE.BIN"), content);
    ASSERT_TRUE(v.expect("Quit")) << v.door.caller().text();
    v.type("q");
    ASSERT_TRUE(v.expect("Command: "));

    v.go_to("pages/bob/mine.bin");
    ASSERT_TRUE(v.expect("(y/n)? ")) << v.door.caller().text();
    v.type("y");
    SyncTermZmodem download;
    ASSERT_NO_FATAL_FAILURE(until_zmodem_start(download));
    EXPECT_EQ(v.door.run_on_caller_line({"rz", "-q", "-y"}, caller.file("down"), transfer_timeout, std::ref(download)),
              0);
    ASSERT_TRUE(v.told("Download done! Press a key.")) << v.door.caller().text();
    EXPECT_EQ(only_file_in(caller.file("down")), content);
}

INSTANTIATE_TEST_SUITE_P(Lines, SyncTermCaller, ::testing::Values(false, true),
                         [](const auto& p) { return std::string(p.param ? "BehindEnigma" : "TelnetSocket"); });

// The caller's terminal program goes on with the line for a moment after
// its transfer program's last bytes: it reads on (and what it reads it
// takes for the protocol's), or it sends more.  The door's result line
// comes after the line has been quiet, so it shows, and a byte that came
// before it is never taken for the key it waits for.
TEST(TransferResult, ShowsAfterTheCallersProgramAndWaitsForItsOwnKey)
{
    struct Case {
        const char* name;
        bool upload;
        std::string program;
    } cases[] = {
        {"download, reading on", false, "rz -q -y || exit; timeout 0.1 cat > /dev/null; exit 0"},
        {"upload, reading on", true, "sz -q mine.bin || exit; timeout 0.1 cat > /dev/null; exit 0"},
        {"download, sending more", false, "rz -q -y || exit; sleep 0.05; printf qq"},
    };
    DoorDir dir;
    remote_door(dir, user_dat(256, {{"JOHN DOE", "BOB", "PAGES"}}));
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\nNORIP\r\n");
    dir.write("pages/BOB/DATA.BIN", binary_content(5000, 4));
    CallerDir caller;
    write_host_file(caller.file("mine.bin"), binary_content(5000, 5));
    Visit v(dir, telnet_socket.options);
    v.enter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.upload) {
            v.open_contents();
            ASSERT_NO_FATAL_FAILURE(v.file_command('u', "MINE.BIN"));
        } else {
            v.go_to("pages/bob/data.bin");
            ASSERT_TRUE(v.expect("(y/n)? ")) << v.door.caller().text();
            v.type("y");
        }
        EXPECT_EQ(v.transfer('z', {"sh", "-c", c.program}, caller.path()), 0);
        ASSERT_TRUE(v.told(c.upload ? "Upload done! 5000 bytes kept. Press a key." : "Download done! Press a key."))
            << v.door.caller().text();
        if (c.upload) {
            ASSERT_TRUE(v.expect("Quit")) << v.door.caller().text();
            v.type("q");
        }
        ASSERT_TRUE(v.expect("Command: ")) << v.door.caller().text();
        // Still at the menu: no "q" the program sent was taken for a key.
        ASSERT_NO_FATAL_FAILURE(v.go_to(""));
        ASSERT_TRUE(v.expect("Command: ")) << v.door.caller().text();
    }
    v.type("q");
    EXPECT_EQ(v.door.wait_exit(), 0);
}

namespace {

// The page's hidden entries: scratch directories of uploads.
std::vector<std::string> hidden_entries(const std::string& page)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(page))
        if (e.path().filename().string().starts_with("."))
            names.push_back(e.path().filename().string());
    return names;
}

// The bytes of the files below a directory, as a receiver writes them.
std::uintmax_t bytes_below(const std::string& dir)
{
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec))
            bytes += it->file_size(ec);
    return bytes;
}

// Bob's empty page with room for 4 MB, and a caller with a 1 MB file;
// the page's directory.
std::string big_upload_door(DoorDir& dir, const CallerDir& caller)
{
    remote_door(dir, user_dat(4096, {{"JOHN DOE", "BOB", "PAGES"}}));
    dir.write("DOOR.CTL", "BBSTYPE DOORSYS\r\nNORIP\r\n");
    fs::create_directories(dir.path() + "/pages/BOB");
    write_host_file(caller.file("big.bin"), binary_content(1 << 20, 5));
    return dir.path() + "/pages/BOB";
}

// From the main menu, an upload of the caller's big file whose sender
// dies after a part of it.
void stalled_upload(Visit& v, const CallerDir& caller)
{
    v.open_contents();
    ASSERT_NO_FATAL_FAILURE(v.file_command('u', "BIG.BIN"));
    v.transfer('z', {"sh", "-c", "sz -q big.bin | dd bs=4096 count=50 2>/dev/null"}, caller.path());
}

} // namespace

// A caller whose terminal stops in the middle of an upload and then hangs
// up leaves nothing in the page: the scratch directory the upload had goes
// with what it held, whether the door relays the line and ends the batch
// file, the receiver sees the line's end itself, or the host's hang-up
// (SIGHUP) ends the door.
class UploadHangUp : public ::testing::TestWithParam<Line> {};

TEST_P(UploadHangUp, LeavesNoScratchDirectory)
{
    DoorDir dir;
    CallerDir caller;
    const std::string page = big_upload_door(dir, caller);
    Visit v(dir, GetParam().options);
    v.enter();
    ASSERT_NO_FATAL_FAILURE(stalled_upload(v, caller));
    EXPECT_EQ(hidden_entries(page).size(), 1u) << "the upload is under way";
    // The receiver has written some blocks, and the door has looked at them.
    ASSERT_TRUE(v.door.wait_until([&] { return bytes_below(page) >= 8192; }, 20000));
    v.door.hang_up();
    EXPECT_EQ(v.door.wait_exit(20000), 0);
    EXPECT_TRUE(fs::is_empty(page)) << testing::PrintToString(hidden_entries(page));
    // The log tells of the transfer, what arrived of it and why it ended.
    std::vector<std::string> logged = transfer_lines(dir);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].ends_with(" ended=hang-up")) << logged[0];
    EXPECT_EQ(logged[0].find(" bytes=0 "), std::string::npos) << logged[0];
}

INSTANTIATE_TEST_SUITE_P(Lines, UploadHangUp, ::testing::Values(pty_line, socket_line, telnet_socket, telnet_pty_host),
                         line_name);

// A page holds at most MAXFILES entries of any kind (500 without the
// keyword): a new name beyond them is refused before the protocol
// question, a new copy of a file it holds is not.
TEST(PageFiles, AnUploadPastThePagesFileLimitIsRefused)
{
    DoorDir dir;
    remote_door(dir, user_dat(256, {{"JOHN DOE", "BOB", "PAGES"}}));
    const std::string page = dir.path() + "/pages/BOB";
    fs::create_directories(page + "/sub");
    fs::create_directories(page + "/.hidden");
    for (int i = 0; i < 498; ++i)
        write_host_file(page + "/e" + std::to_string(i), "");
    CallerDir caller;
    write_host_file(caller.file("new.bin"), "new");
    Visit v(dir);
    v.enter();
    v.open_contents();
    ASSERT_TRUE(v.door.wait_caller("Space Used: 0 bytes")) << v.door.caller().text();
    ASSERT_NO_FATAL_FAILURE(v.file_command('u', "NEW.BIN"));
    ASSERT_TRUE(v.expect("Your page holds 500 files, the most it may hold: erase one first.  Press a key."))
        << v.door.caller().text();
    EXPECT_EQ(v.door.caller().raw().find("(Z)modem? "), std::string::npos);
    v.type(" ");
    ASSERT_TRUE(v.expect("Modifying Page Contents")) << v.door.caller().text();
    ASSERT_TRUE(v.expect(" Command: ")) << v.door.caller().text();
    ASSERT_NO_FATAL_FAILURE(v.file_command('u', "e7"));
    EXPECT_EQ(v.transfer('z', {"sz", "-q", "new.bin"}, caller.path()), 0);
    ASSERT_TRUE(v.told("Upload done! 3 bytes kept.")) << v.door.caller().text();
    EXPECT_EQ(dir.read("pages/BOB/e7"), "new");
}

// A door killed in the middle of an upload leaves its scratch directory in
// the page, charged to its space and counted among its files; the next
// upload to the page removes it once it is older than the session's
// minutes (its door holds its lock no more) and logs it.
TEST(PageFiles, AScratchDirectoryAKilledDoorLeftGoesAtTheNextUpload)
{
    DoorDir dir;
    CallerDir caller;
    const std::string page = big_upload_door(dir, caller);
    {
        Visit v(dir);
        v.enter();
        ASSERT_NO_FATAL_FAILURE(stalled_upload(v, caller));
        ASSERT_EQ(hidden_entries(page).size(), 1u) << "the upload is under way";
        v.door.signal(SIGKILL);
        v.door.wait_exit();
    }
    std::vector<std::string> left = hidden_entries(page);
    ASSERT_EQ(left.size(), 1u);
    const std::string scratch = page + "/" + left[0];
    // The killed door's batch file reads the end of its line and cleans up
    // its own part.
    for (long long deadline = now_ms() + 10000; !fs::is_empty(scratch) && now_ms() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::is_empty(scratch));
    fs::create_directories(scratch + "/.upload.x");
    write_host_file(scratch + "/.upload.x/part", std::string(3000, 'p')); // what a receiver had written
    fs::last_write_time(scratch, fs::file_time_type::clock::now() - std::chrono::minutes(46));

    Visit v(dir);
    v.enter();
    v.open_contents();
    ASSERT_TRUE(v.door.wait_caller("Space Used: 3000 bytes")) << v.door.caller().text();
    ASSERT_NO_FATAL_FAILURE(v.file_command('u', "BIG.BIN"));
    ASSERT_TRUE(v.expect("(Z)modem? ")) << v.door.caller().text();
    EXPECT_FALSE(fs::exists(scratch));
    std::vector<std::string> lines = log_lines(dir.path() + "/vistrel.log");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "node=1 scratch removed=\"" + fs::canonical(page).string() + "/" +
                                                       left[0] + "\""),
              lines.end())
        << testing::PrintToString(lines);
}
