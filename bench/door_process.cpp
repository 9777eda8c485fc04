#include "bench/door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <utility>

#include "bench/bench_clock.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

int open_pty(std::string& slave_name)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    slave_name = ptsname(master);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

void read_all(int fd, std::string& into)
{
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        into.append(buffer, static_cast<std::size_t>(n));
}

} // namespace

double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double process_cpu_seconds(pid_t pid)
{
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = 0;
    if (schedstat >> nanoseconds)
        return nanoseconds / 1e9;
    // Fallback: user and system clock ticks from stat (fields 14 and 15).
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    char* at = line.data() + close + 2;
    for (int field = 3; field < 14; ++field)
        at = std::strchr(at, ' ') + 1;
    char* end = nullptr;
    double ticks = std::strtod(at, &end);
    ticks += std::strtod(end, nullptr);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- BenchDir

BenchDir::BenchDir()
{
    char name[] = "/tmp/vistrel-bench-XXXXXX";
    path_ = mkdtemp(name);
    fs::copy(std::string(SOURCE_DIR) + "/demo", path_, fs::copy_options::recursive);
}

BenchDir::~BenchDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void BenchDir::write(const std::string& name, std::string_view content) const
{
    fs::path p = fs::path(path_) / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string remote_door_sys()
{
    const char* lines[] = {
        "COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "John Doe", "Springfield", "555-0100",
        "555-0101", "SECRET", "50", "12", "12-01-2026", "3600", "45", "GR", "25", "N", "", "", "1",
        "", "0", "0", "0", "99999", "12-01-2026", "", "", "Sysop", "Handle", "none", "Y", "N", "Y", "7", "0",
        "12-01-2026", "00:00", "00:00", "32768", "0", "0", "0", "None.", "0", "0", "",
    };
    std::string out;
    for (const char* line : lines)
        out += std::string(line) + "\r\n";
    return out;
}

const Driver drivers[3] = {{"uart", "", "none"}, {"fossil", "FOSSIL", "fossil"}, {"digi", "DIGI", "digi"}};

std::string big_ansi_file()
{
    std::string file;
    for (int line = 0; file.size() < big_file_size; ++line) {
        file += "\x1b[" + std::to_string(30 + line % 8) + ";1m";
        for (int c = 0; c < 70; ++c)
            file += static_cast<char>('A' + (line + c) % 26);
        file += "\x1b[0m\r\n";
    }
    file.resize(big_file_size);
    return file;
}

std::string real_art_file(std::size_t bytes)
{
    // A fixed generator: the same page on every run.
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % below;
    };
    static constexpr unsigned char blocks[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE};
    std::string file = "\x1b[0m\x1b[2J";
    for (int row = 0; file.size() < bytes; ++row) {
        if (row % 25 == 0)
            file += "\x1b[H";
        int column = 0;
        if (row % 7 == 3) {
            // A line of plain text.
            for (; column < 78; ++column)
                file += column % 6 == 5 ? ' ' : static_cast<char>('a' + next(26));
        } else {
            while (column < 76) {
                switch (next(4)) {
                case 0: // a cursor move
                    file += "\x1b[" + std::to_string(1 + next(4)) + "C";
                    column += 4;
                    break;
                case 1: // a colour change
                    file += "\x1b[" + std::to_string(next(2)) + ";" + std::to_string(30 + next(8)) + ";" +
                        std::to_string(40 + next(8)) + "m";
                    break;
                default: // a few blocks or letters
                    for (std::uint32_t n = 2 + next(5); n > 0 && column < 79; --n, ++column)
                        file += next(3) == 0 ? static_cast<char>('A' + next(26)) : static_cast<char>(blocks[next(8)]);
                    break;
                }
            }
        }
        file += "\x1b[0m\r\n";
    }
    file.resize(bytes);
    return file;
}

void remote_door_dir(const BenchDir& dir, const Driver& driver, std::string_view index_ans)
{
    dir.write("DOOR.CTL", std::string("BBSTYPE DOORSYS\r\n") + driver.keyword + "\r\n");
    dir.write("DOOR.SYS", remote_door_sys());
    dir.write("pages/BIG/index.ans", index_ans);
}

void local_door_dir(const BenchDir& dir, std::string_view index_ans)
{
    dir.write("DOOR.CTL", "BBSTYPE DORINFO1\r\nSYSOPFIRST Jane\r\nSYSOPLAST Sysop\r\nBBSNAME Bench BBS\r\n");
    dir.write("DORINFO1.DEF", "Bench BBS\r\nJANE\r\nSYSOP\r\nCOM0\r\nLOCAL\r\n 0\r\nJohn\r\nPublic\r\nSpringfield\r\n"
                              "1\r\n100\r\n45\r\n-1\r\n");
    dir.write("pages/BIG/index.ans", index_ans);
}

std::vector<std::string> clocked_door_dir(const BenchDir& dir, const Driver* driver, std::string_view index_ans,
                                          std::string_view clock_library)
{
    std::vector<std::string> env {"LD_PRELOAD=" + std::string(clock_library)};
    if (driver) {
        remote_door_dir(dir, *driver, index_ans);
        env.push_back(std::string("DOORPC_INT14=") + driver->int14);
    } else {
        local_door_dir(dir, index_ans);
    }
    return env;
}

// ---- DoorProcess

DoorProcess::DoorProcess(const BenchDir& dir, bool with_caller, const std::vector<std::string>& extra_env,
                         const std::vector<std::string>& command_prefix, const CallerPace* pace)
    : pace_(pace)
{
    std::string caller_slave, console_slave;
    if (pace) {
        start_paced_caller();
        caller_slave = "fd:3";
    } else if (with_caller) {
        caller_fd_ = open_pty(caller_slave);
        caller_slave_fd_ = open(caller_slave.c_str(), O_RDWR | O_NOCTTY);
    }
    console_fd_ = open_pty(console_slave);
    winsize size {25, 80, 0, 0};
    ioctl(console_fd_, TIOCSWINSZ, &size);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DOORPC_", 7) != 0 && std::strncmp(*e, "TERM=", 5) != 0)
            env.emplace_back(*e);
    env.push_back("TERM=xterm");
    for (int com = 1; com <= 4; ++com)
        env.push_back("DOORPC_COM" + std::to_string(com) + "=" + (with_caller && com == 1 ? caller_slave : "none"));
    if (pace) {
        env.push_back(std::string(bench_clock_wake_variable) + "=4");
        env.push_back(std::string(bench_clock_share_variable) + "=5");
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());

    std::vector<std::string> command = command_prefix;
    command.push_back(VISTREL_BINARY);
    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        if (chdir(dir.path().c_str()) != 0)
            _exit(126);
        int console = open(console_slave.c_str(), O_RDWR);
        ioctl(console, TIOCSCTTY, 0);
        dup2(console, 0);
        dup2(console, 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        // A paced caller's descriptors become 3, 4 and 5, every other one closes.
        int kept[3];
        for (int i = 0; i < 3; ++i)
            kept[i] = pace ? fcntl(door_ends_[i], F_DUPFD, 300) : -1;
        for (int fd = 3; fd < 300; ++fd)
            close(fd);
        for (int i = 0; i < 3; ++i)
            if (kept[i] >= 0) {
                dup2(kept[i], 3 + i);
                close(kept[i]);
            }
        std::vector<char*> argv;
        for (auto& word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    for (int& fd : door_ends_)
        if (fd >= 0)
            close(std::exchange(fd, -1));
}

void DoorProcess::start_paced_caller()
{
    int line[2], wake[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, line) != 0 || pipe(wake) != 0)
        std::abort();
    caller_fd_ = line[1];
    fcntl(caller_fd_, F_SETFL, O_NONBLOCK);
    wake_fd_ = wake[1];
    int share = memfd_create("bench-clock", 0);
    if (share < 0 || ftruncate(share, sizeof(BenchClockShare)) != 0)
        std::abort();
    void* at = mmap(nullptr, sizeof(BenchClockShare), PROT_READ | PROT_WRITE, MAP_SHARED, share, 0);
    if (at == MAP_FAILED)
        std::abort();
    share_ = new (at) BenchClockShare {};
    door_ends_[0] = line[0];
    door_ends_[1] = wake[0];
    door_ends_[2] = share;
}

void DoorProcess::answer_paced_wait(int timeout_ms)
{
    read_all(console_fd_, console_seen_);
    unsigned asks = share_->asks.load();
    if (asks == answered_) {
        // The door is busy; its console is kept drained meanwhile.
        pollfd console {console_fd_, POLLIN, 0};
        poll(&console, 1, std::min(timeout_ms, 1));
        return;
    }
    // The door waits: the caller types what it has to type, or reads its
    // next chunk when that comes before the wait's end, or lets the wait
    // time out; then the door looks again.
    long long now_ns = share_->virtual_ns.load();
    long long deadline_ns = share_->deadline_ns.load();
    if (next_read_ns_ < 0)
        next_read_ns_ = now_ns;
    if (!keys_to_type_.empty()) {
        if (write(caller_fd_, keys_to_type_.data(), keys_to_type_.size()) != static_cast<ssize_t>(keys_to_type_.size()))
            std::abort();
        keys_to_type_.clear();
    } else if (next_read_ns_ <= deadline_ns) {
        share_->virtual_ns.store(std::max(now_ns, next_read_ns_));
        std::string chunk(pace_->chunk, '\0');
        ssize_t n = read(caller_fd_, chunk.data(), chunk.size());
        if (n > 0)
            caller_seen_.append(chunk.data(), static_cast<std::size_t>(n));
        next_read_ns_ += static_cast<long long>(pace_->chunk * 1000000 / pace_->bytes_per_ms);
    } else {
        share_->virtual_ns.store(deadline_ns);
    }
    answered_ = asks;
    if (write(wake_fd_, "", 1) != 1)
        std::abort();
}

DoorProcess::~DoorProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {caller_fd_, caller_slave_fd_, console_fd_, wake_fd_})
        if (fd >= 0)
            close(fd);
    if (share_)
        munmap(share_, sizeof(BenchClockShare));
}

void DoorProcess::pump(int timeout_ms)
{
    if (pace_) {
        answer_paced_wait(timeout_ms);
        return;
    }
    pollfd fds[2] = {{caller_fd_, POLLIN, 0}, {console_fd_, POLLIN, 0}};
    poll(fds, 2, timeout_ms);
    if (fds[0].revents & POLLIN)
        read_all(caller_fd_, caller_seen_);
    if (fds[1].revents & POLLIN)
        read_all(console_fd_, console_seen_);
}

bool DoorProcess::wait_for(const std::string& seen, std::string_view text, std::size_t mark, int timeout_ms)
{
    double deadline = now_seconds() + timeout_ms / 1000.0;
    std::size_t from = mark;
    for (;;) {
        if (seen.find(text, from) != std::string::npos)
            return true;
        if (seen.size() >= text.size())
            from = std::max(from, seen.size() - text.size() + 1);
        double left = deadline - now_seconds();
        if (left <= 0)
            return false;
        pump(static_cast<int>(left * 1000) + 1);
    }
}

bool DoorProcess::wait_console(std::string_view text, std::size_t mark, int timeout_ms)
{
    return wait_for(console_seen_, text, mark, timeout_ms);
}

bool DoorProcess::wait_caller(std::string_view text, std::size_t mark, int timeout_ms)
{
    return wait_for(caller_seen_, text, mark, timeout_ms);
}

void DoorProcess::caller_types(std::string_view bytes)
{
    // A paced caller types while the door waits, so that the door sees the
    // keys at the same moment on every run.
    if (pace_) {
        keys_to_type_ += bytes;
        return;
    }
    if (write(caller_fd_, bytes.data(), bytes.size()) < 0)
        std::abort();
}

void DoorProcess::console_types(std::string_view bytes)
{
    if (write(console_fd_, bytes.data(), bytes.size()) < 0)
        std::abort();
}

bool DoorProcess::wait_exit(int timeout_ms)
{
    double deadline = now_seconds() + timeout_ms / 1000.0;
    while (now_seconds() < deadline) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        // Keeps both masters drained, so that the door never blocks on them.
        pump(10);
    }
    return false;
}

double DoorProcess::cpu_seconds() const { return process_cpu_seconds(pid_); }

namespace {

// The side of a session that a run types on and reads: the caller's
// (remote) or the console's.
struct SessionSide {
    DoorProcess& door;
    bool remote;
    int timeout_ms;

    std::size_t received() const { return remote ? door.caller_received() : door.console_received(); }
    bool wait(std::string_view text, std::size_t mark) const
    {
        return remote ? door.wait_caller(text, mark, timeout_ms) : door.wait_console(text, mark, timeout_ms);
    }
    void type(std::string_view keys) const { remote ? door.caller_types(keys) : door.console_types(keys); }
};

// At a key prompt: the page PAGES/BIG of page_bytes shown, then the door
// quit.
std::string big_page_and_quit(const SessionSide& side, std::size_t page_bytes)
{
    std::size_t mark = side.received();
    side.type(" gPAGES/BIG\r");
    // The caller receives every byte of the page; the console only what
    // is drawn of it.
    if (!side.wait("Press a key", mark + (side.remote ? page_bytes : 0)))
        return "the page was not shown";
    side.type(" q");
    if (!side.door.wait_exit(side.timeout_ms))
        return "the door did not quit";
    return "";
}

} // namespace

std::string visit_big_page_and_quit(DoorProcess& door, bool remote, std::size_t page_bytes, int timeout_ms)
{
    SessionSide side {door, remote, timeout_ms};
    if (!side.wait("Press a key", 0))
        return "the door did not show its title";
    return big_page_and_quit(side, page_bytes);
}

std::string training_visit_and_quit(DoorProcess& door, bool remote, std::size_t page_bytes, int timeout_ms)
{
    SessionSide side {door, remote, timeout_ms};
    if (!side.wait("Press a key", 0))
        return "the door did not show its title";
    std::size_t mark = side.received();
    side.type(" gPAGES/DEMO\r");
    if (!side.wait("(Q)uit", mark))
        return "the demo page's script showed no menu";
    mark = side.received();
    side.type("w");
    if (!side.wait("Press a key", mark))
        return "the script's screen was not shown";
    mark = side.received();
    side.type(" gPAGES/ART\r");
    if (!side.wait("Press a key", mark))
        return "the demo's art was not shown";
    return big_page_and_quit(side, page_bytes);
}

// ---- PtyEchoLoop

PtyEchoLoop::PtyEchoLoop(std::string_view first_write)
{
    std::string slave_name;
    master_ = open_pty(slave_name);
    // Raw before the child starts, so that no byte meets the line discipline.
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    termios raw {};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    pid_ = fork();
    if (pid_ == 0) {
        for (std::size_t done = 0; done < first_write.size();) {
            ssize_t n = write(slave, first_write.data() + done, first_write.size() - done);
            if (n <= 0)
                _exit(1);
            done += static_cast<std::size_t>(n);
        }
        char buffer[4096];
        for (;;) {
            ssize_t n = read(slave, buffer, sizeof buffer);
            if (n <= 0 || write(slave, buffer, static_cast<std::size_t>(n)) != n)
                _exit(0);
        }
    }
    close(slave);
}

PtyEchoLoop::~PtyEchoLoop()
{
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(master_);
}

double PtyEchoLoop::cpu_seconds() const { return process_cpu_seconds(pid_); }
