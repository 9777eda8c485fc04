/*
 * Runs the door as a child process and plays both people at its ends, the caller on a pty or
 * socket and the sysop on a console pty. The constructor sets up the wires and environment and
 * forks; after that nothing is read unless a wait or pump call runs, so a test has to keep calling
 * them for the door's output to arrive. Caller bytes pass through telnet decoding into a libvterm
 * screen, which tests query as text, colours or raw bytes. File transfers bypass the screen: a
 * relay joins an external program to the caller's line. The end of the door is noticed through a
 * pidfd in the same poll.
 */
#include "tests/e2e/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos/screen.h"

namespace fs = std::filesystem;

long long now_ms()
{
    using namespace std::chrono;
    // The steady clock keeps deadlines right when the system time is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// Six bits go in each continuation byte: 0x2588 becomes E2 96 88.
std::string utf8(std::uint32_t cp)
{
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// ANSI colour index (0..7, red bit first) to the PC's (blue bit first).
int pc_from_ansi(int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }

// Yields a PC colour 0..15, or -1 for a direct RGB colour, which has no PC number. Bold counts as
// the bright bit of the foreground: ANSI red 1 in bold is 4 | 8 = 12.
int cell_colour(const VTermScreenCell& cell, bool fore)
{
    const VTermColor& c = fore ? cell.fg : cell.bg;
    if (fore ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return fore ? (cell.attrs.bold ? 15 : 7) : 0;
    if (!VTERM_COLOR_IS_INDEXED(&c))
        return -1;
    int idx = c.indexed.idx;
    int colour = pc_from_ansi(idx & 7) | (idx >= 8 ? 8 : 0);
    if (fore && cell.attrs.bold)
        colour |= 8;
    return colour;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

int open_pty(std::string& slave_name)
{
    // O_NOCTTY keeps the pty from becoming the test process's own controlling terminal.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    slave_name = ptsname(master);
    // The read loops in this file run until read has no more to give; on a blocking descriptor
    // they would hang there.
    set_nonblocking(master);
    return master;
}

} // namespace

// ---- Terminal

Terminal::Terminal(bool cp437) : vt_(vterm_new(25, 80)), cp437_(cp437)
{
    vterm_set_utf8(vt_, 1);
    VTermScreen* screen = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen, 1);
}

Terminal::~Terminal() { vterm_free(vt_); }

void Terminal::feed(std::string_view bytes)
{
    // The raw log keeps the bytes before any CP437 conversion, so searches and byte counts see
    // what the door sent.
    raw_.append(bytes);
    if (!cp437_) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        return;
    }
    // The emulator is set to UTF-8, so high bytes are converted first. One byte is one CP437
    // character, so it does not matter where a read cut the stream.
    std::string shown;
    for (unsigned char c : bytes)
        shown += c >= 0x80 ? cp437_to_utf8(c) : std::string(1, static_cast<char>(c));
    vterm_input_write(vt_, shown.data(), shown.size());
}

// Rows count from 1, as on the PC. Empty cells read as spaces, and trailing blanks are dropped, so
// a search text must not rely on spaces at the end of a row.
std::string Terminal::row(int row) const
{
    VTermScreen* screen = vterm_obtain_screen(vt_);
    std::string out;
    for (int col = 0; col < 80; ++col) {
        VTermScreenCell cell {};
        vterm_screen_get_cell(screen, VTermPos{row - 1, col}, &cell);
        out += cell.chars[0] ? utf8(cell.chars[0]) : " ";
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string Terminal::text() const
{
    std::string out;
    for (int r = 1; r <= 25; ++r)
        out += row(r) + "\n";
    return out;
}

int Terminal::fore(int column, int row) const
{
    VTermScreenCell cell {};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row - 1, column - 1}, &cell);
    return cell_colour(cell, true);
}

int Terminal::back(int column, int row) const
{
    VTermScreenCell cell {};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row - 1, column - 1}, &cell);
    return cell_colour(cell, false);
}

bool Terminal::blink(int column, int row) const
{
    VTermScreenCell cell {};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row - 1, column - 1}, &cell);
    return cell.attrs.blink;
}

int Terminal::cursor_row() const
{
    VTermPos pos {};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

int Terminal::cursor_column() const
{
    VTermPos pos {};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

// ---- DoorDir

DoorDir::DoorDir()
{
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // literal.
    char name[] = "/tmp/vistrel-e2e-XXXXXX";
    path_ = mkdtemp(name);
}

DoorDir::~DoorDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void DoorDir::write(const std::string& name, std::string_view content) const
{
    fs::path p = fs::path(path_) / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A file that is missing reads as an empty string; exists() tells the two apart.
std::string DoorDir::read(const std::string& name) const
{
    std::ifstream in(fs::path(path_) / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool DoorDir::exists(const std::string& name) const { return fs::exists(fs::path(path_) / name); }

void DoorDir::copy_demo() const
{
    fs::copy(demo_dir(), path_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::string demo_dir() { return std::string(SOURCE_DIR) + "/demo"; }

// Returns a blocking socket that the calling code has to close, or -1 when the connection is
// refused.
int connect_loopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string door_sys_file(const std::string& caller_name, int minutes, const std::string& graphics)
{
    const char* lines[] = {
        "COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", caller_name.c_str(), "Springfield", "555-0100",
        "555-0101", "SECRET", "50", "12", "12-01-2026", "3600", nullptr, graphics.c_str(), "25", "N", "", "", "1",
        "", "0", "0", "0", "99999", "12-01-2026", "", "", "Sysop", "Handle", "none", "Y", "N", "Y", "7", "0",
        "12-01-2026", "00:00", "00:00", "32768", "0", "0", "0", "None.", "0", "0", "",
    };
    std::string out;
    for (const char* line : lines)
        out += (line ? std::string(line) : std::to_string(minutes)) + "\r\n";
    return out;
}

// ---- CallerLine

namespace {

constexpr unsigned char iac = 255, dont = 254, do_ = 253, wont = 252, will = 251, sb = 250, se = 240;

// The telnet options agreed to are binary (0), echo (1) and suppress go-ahead (3).
bool client_agrees(unsigned char option) { return option == 0 || option == 1 || option == 3; }

} // namespace

// Returns the data for the caller and appends telnet replies to answers, which the calling code
// must send. The decoder's state lives in the object, so a command split between two reads is
// still recognised.
std::string CallerLine::arrived(std::string_view bytes, std::string& answers)
{
    std::string rewritten;
    for (char c : bytes) {
        // Each LF gets a CR, also one that already follows a CR: "\r\n" turns into "\r\r\n". This
        // comes before telnet decoding, so it acts on the wire's bytes.
        if (lf_to_crlf_ && c == '\n')
            rewritten += '\r';
        rewritten += c;
    }
    if (!telnet_)
        return rewritten;
    std::string data;
    for (char c : rewritten) {
        auto b = static_cast<unsigned char>(c);
        switch (state_) {
        case State::data:
            if (b == iac)
                state_ = State::command;
            else
                data += c;
            break;
        case State::command:
            state_ = State::data;
            // A doubled 255 is one data byte of 255. The verbs 251 to 254 take an option byte
            // after them; other commands are dropped as complete.
            if (b == iac) {
                data += c;
            } else if (b >= will) {
                verb_ = b;
                state_ = State::option;
            } else if (b == sb) {
                state_ = State::subnegotiation;
            }
            break;
        case State::option:
            state_ = State::data;
            negotiate(verb_, b, answers);
            break;
        case State::subnegotiation:
            if (b == iac)
                state_ = State::subnegotiation_command;
            break;
        case State::subnegotiation_command:
            // Only IAC SE ends a subnegotiation; IAC with another byte leads back into it, and its
            // content is discarded.
            state_ = b == se ? State::data : State::subnegotiation;
            break;
        }
    }
    return data;
}

// Answers only what changes an option's state, so that nothing loops.
void CallerLine::negotiate(unsigned char verb, unsigned char option, std::string& answers)
{
    auto answer = [&answers, option](unsigned char reply) {
        answers += static_cast<char>(iac);
        answers += static_cast<char>(reply);
        answers += static_cast<char>(option);
    };
    bool& door_side = door_will_[option];
    bool& caller_side = caller_will_[option];
    // WILL 1 is answered with DO 1 and sets the flag; a second WILL 1 then gets no reply. A
    // refused option leaves the flag false.
    if (verb == will && !door_side) {
        door_side = client_agrees(option);
        answer(door_side ? do_ : dont);
    } else if (verb == wont && door_side) {
        door_side = false;
        answer(dont);
    } else if (verb == do_ && !caller_side) {
        caller_side = client_agrees(option) && option != 1; // the door echoes, not the client
        answer(caller_side ? will : wont);
    } else if (verb == dont && caller_side) {
        caller_side = false;
        answer(wont);
    }
}

std::string CallerLine::to_send(std::string_view bytes) const
{
    if (!telnet_)
        return std::string(bytes);
    std::string line;
    for (char c : bytes) {
        line += c;
        // A data byte of 255 is doubled, or the door's telnet side would take it for the start of
        // a command.
        if (static_cast<unsigned char>(c) == iac)
            line += c;
    }
    return line;
}

// ---- DoorRun

DoorRun::DoorRun(const DoorDir& dir, Options options)
    : dir_(dir), caller_line_(options.caller_telnet, options.host_lf_to_crlf)
{
    char dump[] = "/tmp/vistrel-dump-XXXXXX";
    // Creates the file empty, so an empty dump later means that the door wrote none.
    int dump_fd = mkstemp(dump);
    close(dump_fd);
    dump_path_ = dump;

    std::string caller_slave, console_slave;
    int child_wire = -1;
    if (options.caller) {
        if (options.caller_on_pty) {
            caller_fd_ = open_pty(caller_slave);
            // Keeping a slave descriptor here holds the line up after the door closes its own, and
            // lets its settings be read afterwards.
            caller_slave_fd_ = open(caller_slave.c_str(), O_RDWR | O_NOCTTY);
        } else {
            int pair[2];
            socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
            caller_fd_ = pair[0];
            child_wire = pair[1];
            set_nonblocking(caller_fd_);
        }
    }
    if (options.console) {
        console_fd_ = open_pty(console_slave);
        winsize size {25, 80, 0, 0};
        ioctl(console_fd_, TIOCSWINSZ, &size);
    }

    std::vector<std::string> env;
    // Settings for the door in the surrounding environment are dropped, so a run depends only on
    // its options.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DOORPC_", 7) != 0)
            env.emplace_back(*e);
    env.push_back("TERM=xterm");
    env.push_back("DOORPC_SCREEN_DUMP=" + dump_path_);
    for (int com = 1; com <= 4; ++com) {
        std::string wire = "none";
        if (options.caller && com == options.caller_com)
            wire = (options.caller_on_stdio ? "stdio" : options.caller_on_pty ? caller_slave : "fd:3") +
                   std::string(options.caller_telnet ? ",telnet" : "");
        env.push_back("DOORPC_COM" + std::to_string(com) + "=" + wire);
    }
    if (options.caller_on_stdio && options.console)
        env.push_back("DOORPC_CONSOLE=" + console_slave);
    for (auto& e : options.env) {
        // The name is kept with its "=", so replacing DOORPC_COM1 leaves a longer name with the
        // same start alone. An entry must contain "=": without it the name is empty and matches
        // the whole list.
        std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&name](const std::string& have) { return have.starts_with(name); });
        env.push_back(e);
    }

    std::string binary = options.binary.empty() ? VISTREL_BINARY : options.binary;
    std::vector<std::string> args {binary};
    args.insert(args.end(), options.args.begin(), options.args.end());

    pid_ = fork();
    if (pid_ == 0) {
        // A session leader without a terminal can take one with TIOCSCTTY below. It also makes the
        // door's pid the session id, by which leftover processes are found.
        setsid();
        if (chdir(dir.path().c_str()) != 0)
            _exit(126);
        int in = -1;
        if (options.caller_on_stdio && options.caller) {
            in = open(caller_slave.c_str(), O_RDWR);
            ioctl(in, TIOCSCTTY, 0);
        } else if (options.console) {
            in = open(console_slave.c_str(), O_RDWR);
            ioctl(in, TIOCSCTTY, 0);
        } else {
            in = open("/dev/null", O_RDWR);
        }
        dup2(in, 0);
        dup2(in, 1);
        int err = open((dump_path_ + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        // Only 0, 1, 2 and the socket wire (as fd 3) reach the door.
        int wire = child_wire >= 0 ? fcntl(child_wire, F_DUPFD, 300) : -1;
        for (int fd = 3; fd < 300; ++fd)
            close(fd);
        if (wire >= 0) {
            dup2(wire, 3);
            close(wire);
        }
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(binary.c_str(), argv.data(), envp.data());
        // _exit skips the exit handlers and buffered output inherited from the test process, which
        // would otherwise run or appear twice.
        _exit(127);
    }
    // With this copy left open, the caller's end would not see the socket close when the door
    // ends.
    if (child_wire >= 0)
        close(child_wire);
    // A pidfd becomes readable when the process ends, so one poll can wait for output and exit
    // together.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

DoorRun::~DoorRun()
{
    // Reaped after the kill, so that no zombie outlives the test.
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {caller_fd_, caller_slave_fd_, console_fd_, pidfd_})
        if (fd >= 0)
            close(fd);
    unlink(dump_path_.c_str());
    unlink((dump_path_ + ".stderr").c_str());
}

// One round of input and output. It returns as soon as something happens, or after the timeout; a
// negative timeout counts as 0, since poll would take it as endless.
void DoorRun::pump(int timeout_ms)
{
    // POLLOUT is asked for only with bytes waiting: a line that can take more would otherwise end
    // each poll at once.
    short caller_events = static_cast<short>(POLLIN | (caller_unsent_.empty() ? 0 : POLLOUT));
    // poll skips negative descriptors, which covers a side that was not set up. The pidfd is taken
    // out after the end because it stays readable.
    pollfd fds[3] = {{caller_fd_, caller_events, 0}, {console_fd_, POLLIN, 0}, {ended_ ? -1 : pidfd_, POLLIN, 0}};
    poll(fds, 3, timeout_ms < 0 ? 0 : timeout_ms);
    if (fds[0].fd >= 0 && (fds[0].revents & POLLOUT))
        write_caller_unsent();
    if (fds[0].fd >= 0 && fds[0].revents != 0) {
        std::string got;
        while (read_caller_line(got)) {
            caller_term_.feed(got);
            got.clear();
        }
    }
    if (fds[1].fd >= 0 && fds[1].revents != 0) {
        char buffer[8192];
        ssize_t n;
        while ((n = read(console_fd_, buffer, sizeof buffer)) > 0)
            console_term_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    if (!ended_ && (fds[2].revents & POLLIN)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            // An end by signal becomes 128 plus its number: SIGKILL, 9, gives 137.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
}

// False when nothing can be read now or the line is closed. True can still leave the text
// unchanged, when only telnet commands came in.
bool DoorRun::read_caller_line(std::string& into)
{
    char buffer[8192];
    ssize_t n = caller_fd_ >= 0 ? read(caller_fd_, buffer, sizeof buffer) : -1;
    if (n <= 0)
        return false;
    std::string answers;
    into += caller_line_.arrived(std::string_view(buffer, static_cast<std::size_t>(n)), answers);
    ssize_t sent = answers.empty() ? 0 : write(caller_fd_, answers.data(), answers.size());
    static_cast<void>(sent); // a line that is gone shows at the next read
    return true;
}

// What the line did not take at once goes out as it takes more, as a
// terminal program's write of a long paste does.
void DoorRun::send_on_caller_line(std::string_view bytes)
{
    // Encoded once on entering the queue, so bytes left over from a partial write are not doubled
    // again.
    caller_unsent_ += caller_line_.to_send(bytes);
    write_caller_unsent();
}

void DoorRun::write_caller_unsent()
{
    ssize_t n = caller_fd_ >= 0 && !caller_unsent_.empty() ? write(caller_fd_, caller_unsent_.data(), caller_unsent_.size()) : 0;
    if (n > 0)
        caller_unsent_.erase(0, static_cast<std::size_t>(n));
}

void DoorRun::caller_types(std::string_view bytes) { send_on_caller_line(bytes); }

void DoorRun::sysop_types(std::string_view bytes)
{
    if (console_fd_ >= 0 && write(console_fd_, bytes.data(), bytes.size()) < 0)
        return;
}

// Compares without escape sequences, spaces and line ends, since a door may move the cursor
// instead of sending blanks: "\x1b[1;31mMain Menu" and "MainMenu" match. It looks through the
// whole raw log, so text that has left the screen still counts.
bool Terminal::drew(std::string_view text) const
{
    auto squeezed = [](std::string_view bytes) {
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\x1b') {
                // Skips parameters up to the final byte, 0x40 to 0x7E; an escape without "[" loses
                // just the one character after it.
                if (++i < bytes.size() && bytes[i] == '[')
                    while (++i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E)) {
                    }
            } else if (bytes[i] != ' ' && bytes[i] != '\r' && bytes[i] != '\n') {
                out += bytes[i];
            }
        }
        return out;
    };
    return squeezed(raw_).find(squeezed(text)) != std::string::npos;
}

bool DoorRun::wait_caller(std::string_view text, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    // Checked before the first pump, so text already on the screen succeeds even with a timeout of
    // 0. Rows are joined by line ends, so a text that wraps to the next row is not found.
    while (caller_term_.text().find(text) == std::string::npos) {
        long long left = deadline - now_ms();
        if (left <= 0)
            return false;
        pump(static_cast<int>(left < 50 ? left : 50));
    }
    return true;
}

bool DoorRun::wait_console(std::string_view text, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    while (console_term_.text().find(text) == std::string::npos) {
        long long left = deadline - now_ms();
        if (left <= 0)
            return false;
        pump(static_cast<int>(left < 50 ? left : 50));
    }
    return true;
}

bool DoorRun::wait_caller_bytes(std::size_t count, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    // Counts from the start of the run, after telnet decoding, not from this call.
    while (caller_term_.raw().size() < count) {
        long long left = deadline - now_ms();
        if (left <= 0)
            return false;
        pump(static_cast<int>(left < 50 ? left : 50));
    }
    return true;
}

bool DoorRun::wait_until(const std::function<bool()>& condition, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    while (!condition()) {
        long long left = deadline - now_ms();
        if (left <= 0)
            return false;
        // Short slices let a condition that depends on something other than the door's output be
        // tested again within 50 ms.
        pump(static_cast<int>(left < 50 ? left : 50));
    }
    return true;
}

// Only the console: the caller's line may hold bytes meant for a transfer.
void DoorRun::pump_console(int timeout_ms)
{
    pollfd fd {console_fd_, POLLIN, 0};
    poll(&fd, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (fd.fd < 0 || fd.revents == 0)
        return;
    char buffer[8192];
    ssize_t n;
    while ((n = read(console_fd_, buffer, sizeof buffer)) > 0)
        console_term_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
}

namespace {

// One direction of a relay: bytes read from one descriptor wait here until
// the other takes them.
struct RelayBuffer {
    std::string bytes;
    void fill(int from)
    {
        char buffer[8192];
        ssize_t n;
        // The limit of 1 MiB is tested before each read; beyond it bytes stay in the descriptor,
        // which slows the sender. The descriptor must be non-blocking.
        while (bytes.size() < (1u << 20) && (n = read(from, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
    }
    void drain(int to)
    {
        while (!bytes.empty()) {
            ssize_t w = write(to, bytes.data(), bytes.size());
            if (w <= 0)
                return;
            bytes.erase(0, static_cast<std::size_t>(w));
        }
    }
};

} // namespace

// The first child the kernel lists for the door's main thread, or 0 when there is none or the door
// is gone.
pid_t DoorRun::door_child() const
{
    std::ifstream in("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
    pid_t first = 0;
    return in >> first ? first : 0;
}

// Runs a transfer program against the door and returns its exit code, or -1 when it could not
// start, ran out of time or died by a signal. Codes 126 and 127 mean that the directory or the
// program could not be opened. While it runs, the caller's bytes go to the program and not to the
// screen.
int DoorRun::run_on_caller_line(const std::vector<std::string>& argv, const std::string& dir, int timeout_ms,
                                const LineFilter& door_to_program)
{
    if (caller_fd_ < 0 || argv.empty())
        return -1;
    // The program talks through a socket that this side relays to the line:
    // receivers flush their terminal when they end, and on a pty that can
    // drop their last acknowledgement before the door reads it.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(pair[1], 0);
        dup2(pair[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        for (int fd = 3; fd < 300; ++fd)
            close(fd);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The program's end stays open here: what it left unread is taken back
    // for the terminal when it has ended, as a terminal program's tty keeps it.
    int program = pair[0];
    int unread = pair[1];
    // The program may close its side while bytes are still on their way.
    struct sigaction ignore {}, saved {};
    // Set after the fork, because an ignored signal stays ignored across exec and the program
    // would inherit it.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    set_nonblocking(program);
    int child_fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    // The door's transfer program: only for the rule below.
    pid_t door_side = door_child();
    int door_side_fd = door_side ? static_cast<int>(syscall(SYS_pidfd_open, door_side, 0)) : -1;
    long long deadline = now_ms() + timeout_ms;
    // Zero means that the door's side still runs. If no child was found, the two seconds allowed
    // below start now.
    long long door_side_done = door_side_fd < 0 ? now_ms() : 0;
    RelayBuffer to_line, to_program;
    // What the program wrote, as the caller's line carries it.
    auto from_program = [&] {
        // Only the newly read part is encoded; the bytes before it went through to_send in an
        // earlier pass.
        std::size_t wrote = to_line.bytes.size();
        to_line.fill(program);
        to_line.bytes.replace(wrote, std::string::npos,
                              caller_line_.to_send(std::string_view(to_line.bytes).substr(wrote)));
    };
    bool done = false;
    while (!done && now_ms() < deadline) {
        pollfd fds[5] = {{child_fd, POLLIN, 0},
                         {program, static_cast<short>(POLLIN | (to_program.bytes.empty() ? 0 : POLLOUT)), 0},
                         {caller_fd_, static_cast<short>(POLLIN | (to_line.bytes.empty() ? 0 : POLLOUT)), 0},
                         {console_fd_, POLLIN, 0},
                         {door_side_done ? -1 : door_side_fd, POLLIN, 0}};
        // The 20 ms limit keeps the deadline and the two-second rule checked while the line is
        // silent.
        poll(fds, 5, 20);
        from_program();
        std::size_t before = to_program.bytes.size();
        to_program.fill(caller_fd_);
        if (door_side_done == 0 && (fds[4].revents & POLLIN))
            door_side_done = now_ms();
        std::string answers;
        // Decodes just what this pass read. The filter is called on each pass, also with an empty
        // string, and must cope with data cut at any point.
        std::string arrived = caller_line_.arrived(std::string_view(to_program.bytes).substr(before), answers);
        to_program.bytes.replace(before, std::string::npos, door_to_program ? door_to_program(arrived) : arrived);
        // Added after the program's bytes were encoded: the 255 that opens a reply must not be
        // doubled.
        to_line.bytes += answers;
        to_line.drain(caller_fd_);
        to_program.drain(program);
        if (fds[3].revents != 0)
            pump_console(0);
        done = (fds[0].revents & POLLIN) != 0;
        // A program still waiting for an answer 2 s after the door's side
        // has ended will not get one: it is ended too.
        if (!done && door_side_done != 0 && now_ms() - door_side_done > 2000)
            break;
    }
    if (door_side_fd >= 0)
        close(door_side_fd);
    if (done) {
        // Its last bytes may have come between the final read and its end, so they are fetched
        // once more.
        from_program();
        to_line.drain(caller_fd_);
    } else {
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Not made non-blocking: the program's descriptors share its flags.
    char left[8192];
    ssize_t n;
    while ((n = recv(unread, left, sizeof left, MSG_DONTWAIT)) > 0)
        caller_term_.feed(std::string_view(left, static_cast<std::size_t>(n)));
    // Fed after the unread bytes because these came later on the line and never reached the
    // program's socket.
    caller_term_.feed(to_program.bytes);
    close(child_fd);
    close(unread);
    close(program);
    sigaction(SIGPIPE, &saved, nullptr);
    return done && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the door to start its transfer program, reading the console alone so that the first
// transfer bytes stay on the line for run_on_caller_line.
bool DoorRun::wait_door_child(int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        if (door_child() != 0)
            return true;
        long long left = deadline - now_ms();
        if (left <= 0)
            return false;
        // No descriptor announces a new child, so /proc is looked at again every 10 ms or sooner.
        pump_console(static_cast<int>(left < 10 ? left : 10));
    }
}

void DoorRun::hang_up()
{
    // Both ends must go: closing the master is what hangs up a pty line. The pointers let the
    // fields be set to -1, which pump and the destructor skip.
    for (int* fd : {&caller_slave_fd_, &caller_fd_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

int DoorRun::wait_exit(int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    while (!ended_) {
        long long left = deadline - now_ms();
        if (left <= 0)
            return -1;
        pump(static_cast<int>(left < 50 ? left : 50));
    }
    // Output may have arrived between the last read and the moment the end was noticed; this round
    // collects it.
    pump(0);
    return exit_code_;
}

bool DoorRun::running()
{
    // The flag changes only inside pump, so an end that has just happened would otherwise be
    // missed.
    pump(0);
    return !ended_;
}

void DoorRun::signal(int signal_number)
{
    // Once the door has been reaped its pid may belong to another process. Before that the pid
    // stays reserved, even for a door that has ended.
    if (!ended_)
        kill(pid_, signal_number);
}

termios DoorRun::caller_line_settings() const
{
    termios settings {};
    // Needs a pty line that has not been hung up; without one the call fails and the zeroed
    // settings are returned.
    tcgetattr(caller_slave_fd_, &settings);
    return settings;
}

termios DoorRun::console_settings() const
{
    termios settings {};
    // On Linux the master side reports the settings of the slave, so they can be read after the
    // door has closed it.
    tcgetattr(console_fd_, &settings);
    return settings;
}

double DoorRun::cpu_seconds() const
{
    // Run time on the processor in nanoseconds, the first field.
    std::ifstream schedstat("/proc/" + std::to_string(pid_) + "/schedstat");
    // Stays 0 when the file cannot be read, as after the door was reaped, so it has to be measured
    // while the door runs. 1500000000 gives 1.5 seconds.
    double nanoseconds = 0;
    schedstat >> nanoseconds;
    return nanoseconds / 1e9;
}

namespace {

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::string DoorRun::screen_dump() const { return file_text(dump_path_); }

std::string DoorRun::standard_error() const { return file_text(dump_path_ + ".stderr"); }

std::vector<std::string> fast_clock_env(int rate)
{
    // Entries for the environment option of a run. LD_PRELOAD makes the loader take the library's
    // functions ahead of those in the C library.
    return {std::string("LD_PRELOAD=") + TEST_CLOCK_LIBRARY, "VISTREL_TEST_CLOCK_RATE=" + std::to_string(rate)};
}
