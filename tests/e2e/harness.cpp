#include "tests/e2e/harness.h"

#include <fcntl.h>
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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/screen.h"

namespace fs = std::filesystem;

namespace {

long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    slave_name = ptsname(master);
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
    raw_.append(bytes);
    if (!cp437_) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        return;
    }
    std::string shown;
    for (unsigned char c : bytes)
        shown += c >= 0x80 ? cp437_to_utf8(c) : std::string(1, static_cast<char>(c));
    vterm_input_write(vt_, shown.data(), shown.size());
}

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

// ---- DoorRun

DoorRun::DoorRun(const DoorDir& dir, Options options) : dir_(dir)
{
    char dump[] = "/tmp/vistrel-dump-XXXXXX";
    int dump_fd = mkstemp(dump);
    close(dump_fd);
    dump_path_ = dump;

    std::string caller_slave, console_slave;
    int child_wire = -1;
    if (options.caller) {
        if (options.caller_on_pty) {
            caller_fd_ = open_pty(caller_slave);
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
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DOORPC_", 7) != 0)
            env.emplace_back(*e);
    env.push_back("TERM=xterm");
    env.push_back("DOORPC_SCREEN_DUMP=" + dump_path_);
    if (!options.caller)
        env.push_back("DOORPC_COM1=none");
    else if (options.caller_on_pty)
        env.push_back("DOORPC_COM1=" + caller_slave);
    else
        env.push_back("DOORPC_COM1=fd:3");
    for (const char* other : {"DOORPC_COM2=none", "DOORPC_COM3=none", "DOORPC_COM4=none"})
        env.emplace_back(other);
    for (auto& e : options.env)
        env.push_back(e);

    std::string binary = options.binary.empty() ? VISTREL_BINARY : options.binary;
    std::vector<std::string> args {binary};
    args.insert(args.end(), options.args.begin(), options.args.end());

    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        if (chdir(dir.path().c_str()) != 0)
            _exit(126);
        int in = -1;
        if (options.console) {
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
        _exit(127);
    }
    if (child_wire >= 0)
        close(child_wire);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

DoorRun::~DoorRun()
{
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

void DoorRun::pump(int timeout_ms)
{
    pollfd fds[3] = {{caller_fd_, POLLIN, 0}, {console_fd_, POLLIN, 0}, {ended_ ? -1 : pidfd_, POLLIN, 0}};
    poll(fds, 3, timeout_ms < 0 ? 0 : timeout_ms);
    char buffer[8192];
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0)
            continue;
        ssize_t n;
        while ((n = read(fds[i].fd, buffer, sizeof buffer)) > 0)
            (i == 0 ? caller_term_ : console_term_).feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    if (!ended_ && (fds[2].revents & POLLIN)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
}

void DoorRun::caller_types(std::string_view bytes)
{
    if (caller_fd_ >= 0 && write(caller_fd_, bytes.data(), bytes.size()) < 0)
        return;
}

void DoorRun::sysop_types(std::string_view bytes)
{
    if (console_fd_ >= 0 && write(console_fd_, bytes.data(), bytes.size()) < 0)
        return;
}

bool DoorRun::wait_caller(std::string_view text, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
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
    while (caller_term_.raw().size() < count) {
        long long left = deadline - now_ms();
        if (left <= 0)
            return false;
        pump(static_cast<int>(left < 50 ? left : 50));
    }
    return true;
}

void DoorRun::hang_up()
{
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
    pump(0);
    return exit_code_;
}

bool DoorRun::running()
{
    pump(0);
    return !ended_;
}

void DoorRun::signal(int signal_number)
{
    if (!ended_)
        kill(pid_, signal_number);
}

std::string DoorRun::screen_dump() const
{
    std::ifstream in(dump_path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
