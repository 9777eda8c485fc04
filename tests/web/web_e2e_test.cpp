// The real vistrel-web on a door directory: the list of pages, a page's
// index and screens, downloads byte for byte, addresses that must find
// nothing, methods other than GET and HEAD, escaping, the pages' headers
// and titles, Linux text, changed files drawn afresh, a hundred clients at
// once beside a silent and a stalled one, one address trickling 400
// connections beside a visitor from another, 200 slow readers of a large
// screen and the server's peak memory, its command line, the signals that
// end it, and a real browser (headless Chromium) showing a page, half
// blocks and a phone's window, measured in its screenshots' pixels.
#include <gtest/gtest.h>

#include <png.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "page/user_file.h"
#include "web/screen_html.h"
#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int reply_wait_ms = 20000;

// ---- A small HTTP/1.0 client: one request per connection, read to its end.

void send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

struct Reply {
    int status = 0; // 0: no reply
    std::string head;
    std::string body;

    std::string header(const std::string& name) const
    {
        std::string key = "\r\n" + name + ": ";
        std::size_t at = head.find(key);
        if (at == std::string::npos)
            return {};
        at += key.size();
        return head.substr(at, head.find("\r\n", at) - at);
    }
};

Reply read_reply(int fd)
{
    std::string bytes;
    long long deadline = now_ms() + reply_wait_ms;
    char buffer[65536];
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        long long left = deadline - now_ms();
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    Reply reply;
    std::size_t end = bytes.find("\r\n\r\n");
    if (!bytes.starts_with("HTTP/1.") || end == std::string::npos)
        return reply;
    reply.status = std::stoi(bytes.substr(9, 3));
    reply.head = bytes.substr(0, end + 2);
    reply.body = bytes.substr(end + 4);
    return reply;
}

// A TCP connection to port on 127.0.0.1 from another loopback address
// (all of 127.0.0.0/8 is the machine's own), with the given receive buffer
// (0: the system's); -1 when nobody accepts it.
int connect_from(const char* source, int port, int receive_buffer = 0)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request on the connection fd, which it closes.
Reply exchange(int fd, const std::string& method, const std::string& target)
{
    if (fd < 0)
        return {};
    send_all(fd, method + " " + target + " HTTP/1.0\r\nHost: localhost\r\n\r\n");
    Reply reply = read_reply(fd);
    close(fd);
    return reply;
}

Reply request_from(const char* source, int port, const std::string& method, const std::string& target)
{
    return exchange(connect_from(source, port), method, target);
}

Reply request(int port, const std::string& method, const std::string& target)
{
    return exchange(connect_loopback(port), method, target);
}

Reply get(int port, const std::string& target) { return request(port, "GET", target); }

// ---- The door directory

std::string user_dat(const std::vector<UserRecord>& accounts)
{
    std::string file;
    auto add = [&file](const UserRecord& r) {
        UserRecordBytes bytes = encode_user_record(r);
        file.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    add(defaults_record());
    for (const UserRecord& r : accounts)
        add(r);
    return file;
}

UserRecord account(const char* owner, const char* page, const char* root, const char* theme1, const char* note)
{
    UserRecord r;
    r.caller_name = owner;
    r.page_name = page;
    r.page_root = root;
    r.theme1 = theme1;
    r.note = note;
    r.max_space_kb = 256;
    r.account_flag = true;
    return r;
}

std::string pattern_bytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

const std::string bob_screen = "\x1b[2J\x1b[1;33m\xDB\xDB\xB2\xB1\xB0 Bob's page\x1b[0m\r\n\x1b[44mBlue\x1b[0m\r\n";
const std::string bob_index = bob_screen + "\x1a" + "SAUCE00Bob" + std::string(118, ' ');
const std::string pic = pattern_bytes(300000);

void fill_door_dir(const DoorDir& dir)
{
    dir.write("dirlist.txt", "PAGES\r\nHOMES\r\n");
    dir.write("config.dat", "Jane Sysop\r\nTest BBS\r\n38400\r\n1\r\n");
    dir.write("DOOR.CTL", "BBSTYPE LOCAL\r\n");
    UserRecord retired = account("", "", "PAGES", "RETIRED-THEME", "");
    dir.write("user.dat", user_dat({
                              account("BOB SMITH", "BOB", "PAGES", "Bob's ANSI art", "Visit often"),
                              account("EVE ADAMS", "EVE", "PAGES", "Eve runs a script", ""),
                              retired,
                              account("GHOST USER", "GHOST", "PAGES", "GHOST-THEME", "no directory"),
                              account("MAL ORY", "MAL", "pages", "<script>alert('x')</script>",
                                      "\"><img src=x onerror=alert(1)> & Tom's"),
                              account("LONG NAME", "LONG", "PAGES", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", ""),
                          }));
    dir.write("PAGES/BOB/index.ans", bob_index);
    dir.write("PAGES/BOB/pic.bin", pic);
    dir.write("PAGES/BOB/readme.txt", "Read \x1b[1;31mme\x1b[0m\r\n");
    dir.write("PAGES/BOB/.hidden", "secret");
    dir.write("PAGES/BOB/CON", "a device name");
    dir.write("PAGES/BOB/sub/inner.txt", "inner");
    dir.write("PAGES/EVE/index.scr", "TEXT=hello\r\n");
    dir.write("PAGES/EVE/a&b's.bin", "amp");
    dir.write("PAGES/EVE/<i>x.bin", "markup");
    dir.write("PAGES/MAL/index.txt", "<b>bold?</b>\r\n");
    dir.write("PAGES/LONG/index.txt", "long\r\n");
    dir.write("HOMES/NOIDX/hello.asc", "hello");
    fs::path bob = fs::path(dir.path()) / "PAGES/BOB";
    fs::create_symlink(fs::path(dir.path()) / "user.dat", bob / "out");
    fs::create_symlink("pic.bin", bob / "in.bin");
    mkfifo((bob / "fifo").c_str(), 0600);
}

// One run of vistrel-web on a door directory, on a free port.
class WebRun {
public:
    explicit WebRun(const DoorDir& dir, const std::vector<std::string>& settings = {})
        : run_(dir, DoorRun::Options {.args = with_listen(settings), .caller = false, .binary = WEB_BINARY})
    {
        // The line it starts serving with names the port it took.
        const std::string marker = "serving the pages on http://127.0.0.1:";
        auto port_shown = [&] {
            std::string text = run_.console().text();
            std::size_t at = text.find(marker);
            if (at == std::string::npos || text.find('/', at + marker.size()) == std::string::npos)
                return false;
            port_ = std::stoi(text.substr(at + marker.size()));
            return true;
        };
        run_.wait_until([&] { return port_shown() || !run_.running(); }, 10000);
    }

    int port() const { return port_; }
    DoorRun& run() { return run_; }

private:
    static std::vector<std::string> with_listen(std::vector<std::string> settings)
    {
        settings.insert(settings.begin(), {"--listen", "127.0.0.1:0"});
        return settings;
    }

    DoorRun run_;
    int port_ = 0;
};

class WebSite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new DoorDir;
        fill_door_dir(*dir_);
        web_ = new WebRun(*dir_);
        ASSERT_GT(web_->port(), 0) << web_->run().standard_error();
    }

    static void TearDownTestSuite()
    {
        web_->run().signal(SIGTERM);
        EXPECT_EQ(web_->run().wait_exit(10000), 0) << web_->run().standard_error();
        delete web_;
        delete dir_;
    }

    static int port() { return web_->port(); }
    static const DoorDir& dir() { return *dir_; }

    static inline DoorDir* dir_ = nullptr;
    static inline WebRun* web_ = nullptr;
};

std::size_t count_of(const std::string& text, std::string_view piece)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

} // namespace

TEST_F(WebSite, TheListLinksEveryLiveAccountsPage)
{
    Reply r = get(port(), "/");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(r.body.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(r.body.find("<a href=\"/PAGES/BOB/\">BOB</a>"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("Bob&#39;s ANSI art"), std::string::npos);
    EXPECT_NE(r.body.find("Visit often"), std::string::npos);
    EXPECT_NE(r.body.find("<a href=\"/PAGES/EVE/\">EVE</a>"), std::string::npos);
    EXPECT_NE(r.body.find("<a href=\"/pages/MAL/\">MAL</a>"), std::string::npos);
    // A retired account and one whose page directory is gone are not pages.
    EXPECT_EQ(r.body.find("RETIRED-THEME"), std::string::npos);
    EXPECT_EQ(r.body.find("GHOST"), std::string::npos);
}

TEST_F(WebSite, APageShowsItsIndexAsTheDoorFindsIt)
{
    // An ANSI index, letter case not mattering.
    Reply r = get(port(), "/pages/bob/");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(count_of(r.body, "<pre"), 1U);
    EXPECT_NE(r.body.find("<span class=\"f14 b0\">██▓▒░ Bob&#39;s page</span>"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("<span class=\"f7 b1\">Blue</span>"), std::string::npos);
    EXPECT_EQ(r.body.find("SAUCE"), std::string::npos);
    // A script index: the file list, with sizes and links.
    r = get(port(), "/PAGES/EVE/");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<a href=\"/PAGES/EVE/index.scr\">index.scr</a></td><td class=\"size\">12<"),
              std::string::npos)
        << r.body;
    // No index at all: the file list too; a page that no account holds is still an address.
    r = get(port(), "/homes/noidx/");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<a href=\"/homes/noidx/hello.asc\">hello.asc</a>"), std::string::npos) << r.body;
    // The page without its last slash is sent on to it.
    r = get(port(), "/PAGES/BOB");
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.header("Location"), "/PAGES/BOB/");
}

TEST_F(WebSite, ScreensAreRenderedAndOtherFilesDownloadedByteForByte)
{
    Reply r = get(port(), "/PAGES/BOB/README.TXT");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("Read <span class=\"f12 b0\">me</span>"), std::string::npos) << r.body;
    r = get(port(), "/PAGES/BOB/index.ans?raw");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, bob_index);
    r = get(port(), "/PAGES/BOB/PIC.BIN");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(pic.size()));
    EXPECT_TRUE(r.header("Content-Disposition").starts_with("attachment;"));
    EXPECT_TRUE(r.body == pic) << r.body.size() << " bytes";
    // A symlink that stays inside the page directory is the file it names.
    EXPECT_TRUE(get(port(), "/PAGES/BOB/in.bin").body == pic);
    // HEAD: the same head, no body.
    r = request(port(), "HEAD", "/PAGES/BOB/pic.bin");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(pic.size()));
    EXPECT_TRUE(r.body.empty());
}

TEST_F(WebSite, AddressesOutsideThePagesFindNothing)
{
    const char* addresses[] = {
        "/user.dat", "/config.dat", "/DOOR.CTL", "/dirlist.txt",
        "/PAGES/BOB/../../user.dat", "/PAGES/BOB/%2e%2e/%2e%2e/user.dat", "/PAGES/BOB/..%2F..%2Fuser.dat",
        "/PAGES/BOB/..%5C..%5Cuser.dat", "/PAGES/..%2F..%2F/user.dat", "/PAGES/%2E%2E/user.dat", "/PAGES/../user.dat",
        "/./PAGES/BOB/", "/PAGES/./index.ans", "/PAGES/BOB/./index.ans", "/PAGES/BOB/.",
        "//etc/passwd", "/PAGES/BOB//etc/passwd", "/PAGES/BOB/%2Fetc%2Fpasswd", "/etc/passwd",
        "/C:/PAGES/BOB/", "/PAGES/BOB/C:%5Cuser.dat", "/PAGES/BOB/C:user.dat", "/C%3A%5CPAGES/BOB/",
        "/PAGES%5CBOB/index.ans", "/PAGES/BOB%5Cindex.ans",
        "/PAGES/BOB/.hidden", "/PAGES/BOB/out", "/PAGES/BOB/fifo", "/PAGES/BOB/sub", "/PAGES/BOB/sub/inner.txt",
        "/PAGES/BOB/CON", "/PAGES/BOB/nul.txt", "/PAGES/BOB/missing.txt", "/PAGES/BOB/pic.bin/",
        "/PAGES/BOB/*.bin", "/PAGES/BOB/pic.b?n", "/PAGES/B*/", "/PAGES/EVE/%3Ci%3Ex.bin",
        "/NOPE/BOB/", "/PAGES/NOPE/", "/PAGES/GHOST/", "/PAGES/", "/PAGES", "/PAGES/BOB/x/y",
    };
    for (const char* address : addresses) {
        Reply r = get(port(), address);
        EXPECT_EQ(r.status, 404) << address;
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << address;
        EXPECT_EQ(r.body.find("BOB SMITH"), std::string::npos) << address;
    }
}

TEST_F(WebSite, OnlyGetAndHeadAreAnswered)
{
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE"}) {
        Reply r = request(port(), method, "/PAGES/BOB/index.ans");
        EXPECT_EQ(r.status, 405) << method;
        EXPECT_EQ(r.header("Allow"), "GET, HEAD") << method;
    }
    EXPECT_EQ(dir().read("PAGES/BOB/index.ans"), bob_index);
}

TEST_F(WebSite, TextsOfRecordsAndFilesNeverBecomeMarkup)
{
    Reply r = get(port(), "/");
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);
    EXPECT_EQ(r.body.find("<img"), std::string::npos);
    EXPECT_NE(r.body.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt; &amp; Tom&#39;s"), std::string::npos);
    r = get(port(), "/PAGES/MAL/");
    EXPECT_EQ(r.body.find("<b>"), std::string::npos);
    EXPECT_NE(r.body.find("&lt;b&gt;bold?&lt;/b&gt;"), std::string::npos);
    // A name with markup characters is not an address, and is not listed.
    r = get(port(), "/PAGES/EVE/");
    EXPECT_EQ(r.body.find("<i>"), std::string::npos);
    EXPECT_EQ(r.body.find("&lt;i&gt;"), std::string::npos);
    EXPECT_NE(r.body.find("<a href=\"/PAGES/EVE/a%26b%27s.bin\">a&amp;b&#39;s.bin</a>"), std::string::npos) << r.body;
    EXPECT_EQ(get(port(), "/PAGES/EVE/a%26b%27s.bin").body, "amp");
}

TEST_F(WebSite, AHundredClientsAreServedBesideASilentAndAStalledOne)
{
    dir().write("PAGES/BOB/big.bin", std::string(16 << 20, 'b'));
    // One that never finishes its request, and one that never reads its download.
    int silent = connect_loopback(port());
    send_all(silent, "GET / HTTP/1.1\r\nHost: localhost\r\n");
    int stalled = connect_loopback(port());
    send_all(stalled, "GET /PAGES/BOB/big.bin HTTP/1.0\r\n\r\n");
    // Ten clients from each of ten addresses, within the limit per address.
    std::vector<int> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(connect_from(("127.0.1." + std::to_string(i % 10 + 1)).c_str(), port()));
        ASSERT_GE(clients.back(), 0);
    }
    for (std::size_t i = 0; i < clients.size(); ++i)
        send_all(clients[i], i % 2 ? "GET /PAGES/BOB/ HTTP/1.0\r\n\r\n" : "GET /PAGES/BOB/pic.bin HTTP/1.0\r\n\r\n");
    for (std::size_t i = 0; i < clients.size(); ++i) {
        Reply r = read_reply(clients[i]);
        close(clients[i]);
        EXPECT_EQ(r.status, 200) << "client " << i;
        if (i % 2)
            EXPECT_NE(r.body.find("Bob&#39;s page"), std::string::npos) << "client " << i;
        else
            EXPECT_TRUE(r.body == pic) << "client " << i;
    }
    // Both are still waiting, and the site still answers.
    char byte = 0;
    EXPECT_EQ(recv(silent, &byte, 1, MSG_DONTWAIT | MSG_PEEK), -1);
    EXPECT_EQ(get(port(), "/").status, 200);
    close(silent);
    close(stalled);
}

TEST(WebProgram, TerminatingSignalsEndItCleanly)
{
    DoorDir dir;
    fill_door_dir(dir);
    for (int signal_number : {SIGTERM, SIGINT}) {
        WebRun web(dir);
        ASSERT_GT(web.port(), 0) << web.run().standard_error();
        int silent = connect_loopback(web.port());
        send_all(silent, "GET / HTTP/1.1\r\n");
        EXPECT_EQ(get(web.port(), "/").status, 200);
        web.run().signal(signal_number);
        EXPECT_EQ(web.run().wait_exit(10000), 0) << signal_number;
        EXPECT_EQ(web.run().standard_error(), "") << signal_number;
        EXPECT_EQ(connect_loopback(web.port()), -1) << signal_number;
        close(silent);
    }
}

TEST(WebProgram, StartErrorsAreOneLineAndAnExitCode)
{
    DoorDir empty;
    WebRun web(empty);
    EXPECT_EQ(web.run().wait_exit(10000), 2);
    EXPECT_EQ(web.run().standard_error(),
              "vistrel-web: dirlist.txt: File not found (start it in the door directory)\n");
}

TEST(WebProgram, AWrongCommandLineIsRefusedWithTheSettingItsValueAndWhy)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--listen", "127.0.0.1:99999"}, "--listen 127.0.0.1:99999: the port is not a number from 0 to 65535"},
        {{"--listen=127.0.0.1:-1"}, "--listen 127.0.0.1:-1: the port is not a number from 0 to 65535"},
        {{"--listen", "127.0.0.1:http"}, "--listen 127.0.0.1:http: the port is not a number from 0 to 65535"},
        {{"--listen", "nowhere"}, "--listen nowhere: not HOST:PORT"},
        {{"--listen", "300.1.2.3:80"}, "--listen 300.1.2.3:80: '300.1.2.3' is not an address"},
        {{"--listen", "[::g]:80"}, "--listen [::g]:80: '::g' is not an address"},
        {{"--listen", "a host:80"}, "--listen a host:80: 'a host' is not an address"},
        {{"--per-address", "0"}, "--per-address 0: not a whole number from 1 to 100000"},
        {{"--header-timeout", "ten"}, "--header-timeout ten: not a whole number from 1 to 3600"},
    };
    DoorDir dir;
    fill_door_dir(dir);
    for (const Case& c : cases) {
        DoorRun bad(dir, DoorRun::Options {.args = c.args, .caller = false, .binary = WEB_BINARY});
        EXPECT_EQ(bad.wait_exit(10000), 1) << c.message;
        EXPECT_EQ(bad.standard_error(), "vistrel-web: " + c.message + "\n");
    }
    DoorRun unknown(dir, DoorRun::Options {.args = {"--bogus"}, .caller = false, .binary = WEB_BINARY});
    EXPECT_EQ(unknown.wait_exit(10000), 1);
    EXPECT_NE(unknown.standard_error().find("unknown argument '--bogus'"), std::string::npos);
}

namespace {

// Runs a program with a time limit; its standard output, or "" when it
// failed or ran past the limit.
std::string run_for_output(const std::vector<std::string>& args, int timeout_ms)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string output;
    long long deadline = now_ms() + timeout_ms;
    char buffer[65536];
    for (;;) {
        pollfd p {out[0], POLLIN, 0};
        long long left = deadline - now_ms();
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // Its output can end a moment before the program does.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd ending {pidfd, POLLIN, 0};
    poll(&ending, 1, static_cast<int>(std::max(0LL, deadline - now_ms())));
    close(pidfd);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL); // past the limit
        waitpid(pid, &status, 0);
        return {};
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : std::string();
}

std::vector<std::string> chromium(const std::string& profile, std::initializer_list<std::string> more)
{
    std::vector<std::string> args = {"/usr/bin/chromium", "--headless", "--disable-gpu", "--disable-quic",
                                      "--no-first-run", "--disable-background-networking",
                                      "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile};
    if (geteuid() == 0)
        args.push_back("--no-sandbox");
    args.insert(args.end(), more);
    return args;
}

} // namespace

TEST_F(WebSite, ABrowserShowsThePageWithTheScreensCharacters)
{
    ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "the browser test needs the Debian package chromium";
    std::string url = "http://127.0.0.1:" + std::to_string(port()) + "/PAGES/BOB/";
    fs::path profile = fs::path(dir().path()) / "browser-profile";
    std::string dom = run_for_output(chromium(profile.string() + "-dom", {"--dump-dom", url}), 60000);
    EXPECT_EQ(count_of(dom, "<pre class=\"screen\">"), 1U) << dom;
    EXPECT_NE(dom.find("██▓▒░ Bob's page"), std::string::npos) << dom;
    EXPECT_NE(dom.find(">Blue</span>"), std::string::npos);

    fs::path shot = fs::path(BUILD_DIR) / "web-page-screenshot.png";
    fs::remove(shot);
    run_for_output(chromium(profile.string() + "-shot", {"--window-size=900,500", "--screenshot=" + shot.string(), url}),
                   60000);
    ASSERT_TRUE(fs::exists(shot));
    std::ifstream in(shot, std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_GT(png.size(), 1000U);
}

TEST(WebProgram, HelpAndVersionAnswerAndDoNothingElse)
{
    // In a directory that is no door directory: neither looks for one.
    DoorDir empty;
    std::string help = run_for_output({"/bin/sh", "-c", "cd " + empty.path() + " && exec " WEB_BINARY " --help"}, 5000);
    for (const char* piece : {"usage: vistrel-web", "--per-address", "--header-timeout", "dirlist.txt", "user.dat",
                              "config.dat", "man vistrel-web"})
        EXPECT_NE(help.find(piece), std::string::npos) << piece << "\n" << help;
    std::string version = run_for_output({"/bin/sh", "-c", "cd " + empty.path() + " && exec " WEB_BINARY " --version"}, 5000);
    EXPECT_NE(version.find("Vistrel 0.04 ß4"), std::string::npos) << version;
    // On a terminal too.
    DoorRun on_console(empty, DoorRun::Options {.args = {"--help"}, .caller = false, .binary = WEB_BINARY});
    EXPECT_EQ(on_console.wait_exit(5000), 0);
    EXPECT_TRUE(on_console.wait_console("usage: vistrel-web", 1000)) << on_console.console().text();
}

TEST_F(WebSite, PagesSendHeadersThatLetTheBrowserRunNothingAndNameTheBbs)
{
    for (const char* address : {"/", "/PAGES/BOB/", "/PAGES/EVE/", "/PAGES/BOB/readme.txt", "/nope"}) {
        Reply r = get(port(), address);
        EXPECT_EQ(r.header("Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'") << address;
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << address;
        EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer") << address;
        EXPECT_NE(r.body.find(" - Test BBS</title>"), std::string::npos) << address << r.body.substr(0, 300);
    }
    // The screen's SAUCE record, under it.
    Reply r = get(port(), "/PAGES/BOB/");
    EXPECT_NE(r.body.find("</pre>\n<p class=\"sauce\"><b>Bob</b></p>"), std::string::npos) << r.body;
}

TEST_F(WebSite, AFileWithoutCrIsLinuxText)
{
    dir().write("PAGES/BOB/linux.txt", "first line\nsecond\n\x1b[1;31mthird\x1b[0m\n");
    Reply r = get(port(), "/PAGES/BOB/linux.txt");
    EXPECT_NE(r.body.find("first line" + std::string(70, ' ') + "\nsecond" + std::string(74, ' ') +
                          "\n<span class=\"f12 b0\">third</span>"),
              std::string::npos)
        << r.body;
}

namespace {

// Dates the files back to one moment, as files that have been there a while are.
void date_back(const DoorDir& dir, std::initializer_list<const char*> names)
{
    const timespec long_ago[2] = {{1700000000, 0}, {1700000000, 0}};
    for (const char* name : names)
        utimensat(AT_FDCWD, (fs::path(dir.path()) / name).c_str(), long_ago, 0);
}

} // namespace

TEST_F(WebSite, AChangedScreenIsDrawnAfresh)
{
    auto shown = [] { return get(port(), "/PAGES/BOB/change.ans").body; };
    dir().write("PAGES/BOB/change.ans", "first");
    date_back(dir(), {".", "dirlist.txt", "config.dat", "PAGES", "PAGES/BOB", "PAGES/BOB/change.ans"});
    EXPECT_NE(shown().find("first"), std::string::npos);
    EXPECT_NE(shown().find("first"), std::string::npos);
    // The same size, written now.
    dir().write("PAGES/BOB/change.ans", "again");
    EXPECT_NE(shown().find("again"), std::string::npos);
    // Another file of the same size and time in its place.
    date_back(dir(), {"PAGES/BOB", "PAGES/BOB/change.ans"});
    EXPECT_NE(shown().find("again"), std::string::npos);
    dir().write("PAGES/BOB/new.ans", "third");
    fs::rename(fs::path(dir().path()) / "PAGES/BOB/new.ans", fs::path(dir().path()) / "PAGES/BOB/change.ans");
    date_back(dir(), {"PAGES/BOB", "PAGES/BOB/change.ans"});
    EXPECT_NE(shown().find("third"), std::string::npos);
    // The BBS's new name in config.dat, and the file gone.
    dir().write("config.dat", "Jane Sysop\r\nOther BBS\r\n38400\r\n1\r\n");
    EXPECT_NE(shown().find(" - Other BBS</title>"), std::string::npos);
    dir().write("config.dat", "Jane Sysop\r\nTest BBS\r\n38400\r\n1\r\n");
    fs::remove(fs::path(dir().path()) / "PAGES/BOB/change.ans");
    EXPECT_EQ(get(port(), "/PAGES/BOB/change.ans").status, 404);
}

namespace {

// Waits until the server ends the connection (it reads as closed); false
// after the timeout.
bool closed_by_server(int fd, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    char buffer[4096];
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        long long left = deadline - now_ms();
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
    }
}

} // namespace

TEST(WebProgram, OneAddressCannotLockOthersOut)
{
    DoorDir dir;
    fill_door_dir(dir);
    WebRun web(dir, {"--header-timeout", "5"});
    ASSERT_GT(web.port(), 0) << web.run().standard_error();
    // 400 connections from one address, each with a request head that is
    // never finished.
    std::vector<int> trickling;
    for (int i = 0; i < 400; ++i) {
        int fd = connect_loopback(web.port());
        if (fd >= 0) {
            send_all(fd, "GET / HTTP/1.1\r\nH");
            trickling.push_back(fd);
        }
    }
    // A visitor from another address is served while they wait.
    EXPECT_EQ(request_from("127.0.0.2", web.port(), "GET", "/").status, 200);
    // The address holds 16 of them: the server has ended the others.
    std::size_t ended = 0;
    for (int fd : trickling)
        ended += closed_by_server(fd, 50) ? 1 : 0;
    EXPECT_EQ(ended, trickling.size() - 16);
    // One byte more now and then does not keep a head from its deadline.
    int held = -1;
    for (int fd : trickling)
        if (send(fd, "o", 1, MSG_NOSIGNAL) == 1 && held < 0 && !closed_by_server(fd, 0))
            held = fd;
    ASSERT_GE(held, 0);
    long long deadline = now_ms() + 10000;
    bool closed = false;
    while (!closed && now_ms() < deadline) {
        send(held, "s", 1, MSG_NOSIGNAL);
        closed = closed_by_server(held, 300);
    }
    EXPECT_TRUE(closed);
    // Then the address is served again (once the library has let go of
    // the connections it ended).
    EXPECT_TRUE(web.run().wait_until([&] { return get(web.port(), "/").status == 200; }, 5000));
    for (int fd : trickling)
        close(fd);
}

namespace {

// Kilobytes of a /proc/PID/status field (VmRSS, VmHWM).
long status_kb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":"))
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

std::size_t open_descriptors(pid_t pid)
{
    auto entries = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd");
    return static_cast<std::size_t>(std::distance(fs::begin(entries), fs::end(entries)));
}

// A megabyte of art that changes colour at every cell.
std::string colourful_screen()
{
    std::string art;
    for (int i = 0; art.size() < screen_file_bytes_max; ++i)
        art += "\x1b[" + std::to_string(30 + i % 8) + ";" + std::to_string(40 + i / 8 % 8) + "m\xDC";
    return art;
}

} // namespace

TEST(WebProgram, SlowReadersOfALargeScreenShareOneCopy)
{
    DoorDir dir;
    fill_door_dir(dir);
    dir.write("PAGES/BOB/big.ans", colourful_screen());
    WebRun web(dir);
    ASSERT_GT(web.port(), 0) << web.run().standard_error();
    pid_t pid = web.run().pid();
    std::size_t descriptors = open_descriptors(pid);
    long before_kb = status_kb(pid, "VmHWM");
    // 200 clients, ten from each of twenty addresses, ask for it and read
    // nothing (with small receive buffers, so that the answers stay with the
    // server); each has the start of its answer once the server has it.
    std::vector<int> clients;
    for (int i = 0; i < 200; ++i) {
        int fd = connect_from(("127.0.2." + std::to_string(i % 20 + 1)).c_str(), web.port(), 4096);
        ASSERT_GE(fd, 0);
        // Each spells the address in a letter case of its own.
        std::string address = "/pages/bob/big.ans";
        int bit = 0;
        for (char& c : address)
            if (c >= 'a' && c <= 'z' && (i >> bit++ & 1) != 0)
                c = static_cast<char>(c - 'a' + 'A');
        send_all(fd, "GET " + address + " HTTP/1.0\r\n\r\n");
        clients.push_back(fd);
    }
    for (int fd : clients) {
        pollfd p {fd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, reply_wait_ms), 1);
    }
    long grown_kb = status_kb(pid, "VmHWM") - before_kb;
    EXPECT_LT(grown_kb, 64 * 1024) << "the peak grew by " << grown_kb << " KB";
    for (int fd : clients)
        close(fd);
    // Their connections go, and the site still answers.
    EXPECT_TRUE(web.run().wait_until([&] { return open_descriptors(pid) <= descriptors; }, 10000))
        << open_descriptors(pid) << " descriptors, " << descriptors << " before";
    EXPECT_EQ(get(web.port(), "/").status, 200);
}

namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool near(const Rgb& o) const { return std::abs(r - o.r) + std::abs(g - o.g) + std::abs(b - o.b) < 24; }
};

// A screenshot's pixels, row by row; empty when it cannot be read.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb at(int x, int y) const
    {
        std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Picture read_png(const fs::path& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        picture.rgb.clear();
        return picture;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

// The page at the address as the browser draws it in a window of that size.
Picture screenshot(const DoorDir& dir, int port, const std::string& address, const std::string& size)
{
    fs::path shot = fs::path(dir.path()) / "shot.png";
    fs::remove(shot);
    std::string profile = (fs::path(dir.path()) / "browser-shot").string();
    run_for_output(chromium(profile, {"--window-size=" + size, "--screenshot=" + shot.string(),
                                      "http://127.0.0.1:" + std::to_string(port) + address}),
                   60000);
    return read_png(shot);
}

// The runs of one colour down a column of the picture, each colour known
// by its index in colours (-1: none of them, as at a glyph's blended edge).
std::vector<std::pair<int, int>> runs_down(const Picture& picture, int x, const std::vector<Rgb>& colours)
{
    std::vector<std::pair<int, int>> runs; // colour, length
    for (int y = 0; y < picture.height; ++y) {
        int colour = -1;
        for (std::size_t c = 0; c < colours.size(); ++c)
            if (picture.at(x, y).near(colours[c]))
                colour = static_cast<int>(c);
        if (!runs.empty() && runs.back().first == colour)
            ++runs.back().second;
        else
            runs.emplace_back(colour, 1);
    }
    return runs;
}

const Rgb red {0xaa, 0, 0}, blue {0, 0, 0xaa}, brown {0xaa, 0x55, 0}, green {0, 0xaa, 0}, white {0xff, 0xff, 0xff};
const Rgb page_background {0x10, 0x10, 0x10};

} // namespace

TEST_F(WebSite, HalfBlocksSplitTheirCellsAtTheMiddle)
{
    ASSERT_TRUE(fs::exists("/usr/bin/chromium"));
    // Upper halves red on blue, lower halves green on brown, whole blocks in white.
    std::string row80 = "\x1b[0;31;44m" + std::string(80, '\xDF') + "\x1b[0;32;43m" + std::string(80, '\xDC') +
                        "\x1b[1;37;40m" + std::string(80, '\xDB');
    dir().write("PAGES/BOB/halves.ans", row80 + row80);
    Picture picture = screenshot(dir(), port(), "/PAGES/BOB/halves.ans", "900,400");
    ASSERT_GT(picture.width, 0);
    // A column through the screen's tenth cell, where the first red is.
    int x = -1;
    for (int y = 0; y < picture.height && x < 0; ++y)
        for (int i = 0; i < picture.width && x < 0; ++i)
            if (picture.at(i, y).near(red))
                x = i + 5;
    ASSERT_GE(x, 0);
    std::vector<std::pair<int, int>> runs;
    for (auto run : runs_down(picture, x, {red, blue, brown, green, white}))
        if (run.first >= 0 || run.second > 1) // a blended pixel where two halves meet is no run
            runs.push_back(run);
    // Twice: red, blue, brown, green, white, each half a whole block's height.
    std::size_t first = 0;
    while (first < runs.size() && runs[first].first != 0)
        ++first;
    std::string seen;
    for (auto run : runs)
        seen += std::to_string(run.first) + "x" + std::to_string(run.second) + " ";
    ASSERT_GE(runs.size(), first + 10) << seen;
    for (int pass = 0; pass < 2; ++pass) {
        std::size_t at = first + static_cast<std::size_t>(pass) * 5;
        int cell = runs[at + 4].second;
        EXPECT_EQ(runs[at + 4].first, 4) << seen;
        EXPECT_GE(cell, 12);
        for (std::size_t half = 0; half < 4; ++half) {
            EXPECT_EQ(runs[at + half].first, static_cast<int>(half)) << "pass " << pass << " run " << half;
            EXPECT_NEAR(runs[at + half].second * 2, cell, 2) << "pass " << pass << " run " << half;
        }
    }
}

TEST_F(WebSite, APhonesWindowShowsTheWholeWidthWithoutSidewaysScrolling)
{
    ASSERT_TRUE(fs::exists("/usr/bin/chromium"));
    // Column 1 in blue, column 80 in white.
    dir().write("PAGES/BOB/wide.ans", "\x1b[44m \x1b[40m" + std::string(78, ' ') + "\x1b[1;37m\xDB\r\n");
    Picture picture = screenshot(dir(), port(), "/PAGES/BOB/wide.ans", "400,300");
    ASSERT_EQ(picture.width, 400);
    int left = picture.width;
    int right = -1;
    for (int y = 0; y < picture.height; ++y)
        for (int i = 0; i < picture.width; ++i) {
            if (picture.at(i, y).near(blue))
                left = std::min(left, i);
            if (picture.at(i, y).near(white))
                right = std::max(right, i);
        }
    // The 80 columns fill the window's width, and no scroll bar runs along its foot.
    EXPECT_LT(left, 40);
    EXPECT_GT(right, 340);
    EXPECT_TRUE(picture.at(5, picture.height - 3).near(page_background));
    // The list of pages, with a long theme line, reflows.
    picture = screenshot(dir(), port(), "/", "400,900");
    ASSERT_EQ(picture.width, 400);
    EXPECT_TRUE(picture.at(5, picture.height - 3).near(page_background));
}
