// The command interpreter: "/c NAME ARGS" runs NAME directly, never through
// a shell, with the open COM port's wire as its standard input and output,
// in a session of its own and within its limits (file size, run time).
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/ports.h"
#include "platform/program.h"

extern char** environ;

namespace {

std::vector<std::string> split_words(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = line.find(' ', i);
        if (end == std::string_view::npos)
            end = line.size();
        words.emplace_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

bool is_regular_file(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names tried for a command: as given, then with the extensions DOS
// tries when none is given.
std::vector<std::string> candidate_names(const std::string& name)
{
    std::vector<std::string> names = {name};
    if (name.find('.') == std::string::npos)
        for (const char* ext : {".COM", ".EXE", ".BAT"})
            names.push_back(name + ext);
    return names;
}

// Finds the program of a command word: a word with a path is resolved as a
// DOS path, a plain name is looked up in the current directory and then in
// every directory of PATH, without regard to case.
int find_program(const std::string& word, std::string& program)
{
    if (word.find_first_of("\\/:") != std::string::npos) {
        std::string host;
        for (const auto& name : candidate_names(word)) {
            if (int e = dos_resolve(name, host))
                return e;
            if (is_regular_file(host)) {
                program = host;
                return dos_ok;
            }
        }
        dos_resolve(word, host);
        return dos_error_for_path(ENOENT, host);
    }
    std::vector<std::string> dirs = {"."};
    std::string path = dos_get_env("PATH");
    for (std::size_t i = 0; i <= path.size();) {
        std::size_t end = path.find(':', i);
        if (end == std::string::npos)
            end = path.size();
        if (end > i) // an empty entry would mean the current directory again
            dirs.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    for (const auto& dir : dirs) {
        for (const auto& name : candidate_names(word)) {
            std::string on_disk = dos_find_entry(dir, name);
            std::string host = dir + "/" + on_disk;
            if (!on_disk.empty() && is_regular_file(host)) {
                program = host;
                return dos_ok;
            }
        }
    }
    return dos_file_not_found;
}

// While the child runs, a terminating signal is passed on to it (and to
// everything it started) at once by the handler itself; the program ends
// after the child, through its own handler, which hears of the signal
// again then.
volatile std::sig_atomic_t signal_during_child = 0;
volatile pid_t running_child = 0;

void pass_signal_on(int signal_number)
{
    signal_during_child = signal_number;
    if (running_child > 0)
        kill(-running_child, SIGTERM);
}

constexpr int ending_signals[] = {SIGHUP, SIGTERM, SIGINT};
using SavedHandlers = struct sigaction[3];

void start_passing_signals(SavedHandlers& saved)
{
    struct sigaction relay {};
    relay.sa_handler = pass_signal_on;
    sigemptyset(&relay.sa_mask);
    signal_during_child = 0;
    running_child = 0;
    for (int i = 0; i < 3; ++i)
        sigaction(ending_signals[i], &relay, &saved[i]);
}

void stop_passing_signals(SavedHandlers& saved)
{
    for (int i = 0; i < 3; ++i)
        sigaction(ending_signals[i], &saved[i], nullptr);
    running_child = 0;
    if (signal_during_child != 0)
        raise(signal_during_child);
}

// A pty drops what its slave wrote but the master has not yet read when
// the slave flushes its output, and transfer programs flush their line as
// they end: the receiver's last acknowledgement would be lost.  On a pty
// wire the child therefore talks through a socket that the door relays.
bool is_pty(int fd)
{
    const char* name = isatty(fd) ? ttyname(fd) : nullptr;
    return name && std::string_view(name).starts_with("/dev/pts/");
}

void set_blocking(int fd, bool blocking)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// Bytes on their way from one descriptor to the other.
struct Relay {
    int from, to;
    std::string pending;
    bool ended = false; // from hung up or closed
    // Reads what is waiting, while little is held back, and passes it on
    // as far as the other side takes it.
    void move()
    {
        char buffer[4096];
        ssize_t n = -1;
        while (!ended && pending.size() < 65536 && (n = read(from, buffer, sizeof buffer)) > 0)
            pending.append(buffer, static_cast<std::size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            ended = true;
        while (!pending.empty()) {
            ssize_t w = write(to, pending.data(), pending.size());
            if (w <= 0)
                return;
            pending.erase(0, static_cast<std::size_t>(w));
        }
    }
};

constexpr int relay_drain_ms = 2000;
// How long a child may go on after the line dropped before it is asked to
// end.
constexpr int line_gone_grace_ms = 2000;
// How long a child asked to end may take before it is made to.
constexpr int end_grace_ms = 2000;
// How often a child on a wire without a relay is looked at.
constexpr int child_look_ms = 50;
constexpr long long never = LLONG_MAX / 2;

long long monotonic_ms()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Ending a child that must not go on (its run time is up, its line has
// dropped, the door is asked to end): SIGTERM to its session at the set
// time, SIGKILL end_grace_ms later.  The child leads its own session and
// process group, so the signals reach whatever it started too.
struct ChildStop {
    pid_t group = 0;
    long long term_at = never;
    bool asked = false;

    void at(long long when) { term_at = std::min(term_at, when); }
    // Acts on the time and on an ending signal of the door's own.
    void act(long long now)
    {
        if (signal_during_child != 0)
            at(now);
        if (now >= term_at + end_grace_ms) {
            kill(-group, SIGKILL);
        } else if (now >= term_at && !asked) {
            kill(-group, SIGTERM);
            asked = true;
        }
    }
};

// True once the child has ended; it stays a zombie (so that its process
// group cannot be taken by another process) until reaped.
bool child_ended(pid_t pid)
{
    siginfo_t info {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    return info.si_pid == pid;
}

// Relays between the wire and the child's socket until the child ends,
// then passes on what the child wrote last.  Once the line has dropped
// nobody can answer the child: one that does not end by itself (a
// transfer program waiting out its retries) is ended.
void relay_until_exit(pid_t pid, int wire, int socket, ChildStop& stop)
{
    set_blocking(wire, false);
    set_blocking(socket, false);
    Relay to_wire {socket, wire, {}};
    Relay to_child {wire, socket, {}};
    bool line_gone = false;
    while (!child_ended(pid)) {
        // A hung-up wire polls as ready for ever: it is left out then.
        pollfd fds[2] = {{socket, static_cast<short>(POLLIN | (to_child.pending.empty() ? 0 : POLLOUT)), 0},
                         {line_gone ? -1 : wire,
                          static_cast<short>(POLLIN | (to_wire.pending.empty() ? 0 : POLLOUT)), 0}};
        poll(fds, 2, 10);
        if (line_gone)
            to_wire.pending.clear(); // nowhere to go
        to_wire.move();
        to_child.move();
        if (to_child.ended && to_child.pending.empty() && !line_gone) {
            shutdown(socket, SHUT_WR); // the line dropped: the child reads its end
            line_gone = true;
            stop.at(monotonic_ms() + line_gone_grace_ms);
        }
        stop.act(monotonic_ms());
    }
    for (int waited = 0; !line_gone && waited < relay_drain_ms; waited += 10) {
        to_wire.move();
        if (to_wire.pending.empty())
            break;
        pollfd room {wire, POLLOUT, 0};
        poll(&room, 1, 10);
    }
    close(socket);
    set_blocking(wire, true);
}

// Waits for the child, relaying its line when it has a socket of its own,
// and ends it at the deadline (monotonic ms).  Its exit code, 128 + the
// signal that ended it.
int wait_for_child(pid_t pid, int wire, int socket, long long deadline)
{
    running_child = pid;
    ChildStop stop {pid};
    stop.at(deadline);
    if (socket >= 0) {
        relay_until_exit(pid, wire, socket, stop);
    } else {
        while (!child_ended(pid)) {
            stop.act(monotonic_ms());
            poll(nullptr, 0, child_look_ms);
        }
    }
    if (stop.asked)
        kill(-pid, SIGKILL); // nothing it started goes on
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

// What the child gets: its arguments and environment, its standard input
// and output (-1: /dev/null), and its limits.  Made before the fork, so
// that the child allocates nothing before it runs the program.
struct ChildStart {
    std::vector<char*> argv;
    int line = -1;
    std::int64_t file_size_max = -1;
};

// In the child between fork and exec: only calls that are safe there.
// A descriptor that is already in place keeps it (dup2 onto itself would
// leave close-on-exec set).
void put_descriptor(int fd, int target)
{
    if (fd == target)
        fcntl(fd, F_SETFD, 0);
    else
        dup2(fd, target);
}

[[noreturn]] void become_child(const std::string& program, const ChildStart& start, int report)
{
    setsid();
    if (report < 3) // the descriptors 0..2 are about to be replaced
        report = fcntl(report, F_DUPFD_CLOEXEC, 3);
    int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    put_descriptor(start.line >= 0 ? start.line : null_in, 0);
    put_descriptor(start.line >= 0 ? start.line : null_out, 1);
    put_descriptor(null_out, 2);
    close_range(3, static_cast<unsigned>(report) - 1, 0);
    close_range(static_cast<unsigned>(report) + 1, ~0U, 0);

    // The door ignores SIGPIPE and catches the ending signals; the child
    // starts with every signal at its default, except that a write past
    // the file size limit fails rather than kills.
    struct sigaction plain {}, ignored {};
    plain.sa_handler = SIG_DFL;
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&plain.sa_mask);
    sigemptyset(&ignored.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        sigaction(signal_number, &plain, nullptr);
    if (start.file_size_max >= 0) {
        rlimit limit {static_cast<rlim_t>(start.file_size_max), static_cast<rlim_t>(start.file_size_max)};
        setrlimit(RLIMIT_FSIZE, &limit);
        sigaction(SIGXFSZ, &ignored, nullptr);
        // A door run as root would let its child raise the hard limit again.
        prctl(PR_CAPBSET_DROP, CAP_SYS_RESOURCE, 0, 0, 0);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    execve(program.c_str(), start.argv.data(), environ);
    int error = errno;
    ssize_t told = write(report, &error, sizeof error);
    static_cast<void>(told);
    _exit(127);
}

// Starts the child; returns 0 or the errno of a failed start.  On a pty
// wire, relay_socket is the door's end of the child's socket (else -1).
int spawn(const std::string& program, const std::vector<std::string>& args, const ChildLimits& limits,
          pid_t& pid, int& wire, int& relay_socket)
{
    ChildStart start;
    for (const auto& a : args)
        start.argv.push_back(const_cast<char*>(a.c_str()));
    start.argv.push_back(nullptr);
    start.file_size_max = limits.file_size_max;

    wire = serial_wire_for_child();
    relay_socket = -1;
    start.line = wire;
    int pair[2];
    if (wire >= 0 && is_pty(wire) && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        relay_socket = pair[0];
        start.line = pair[1];
    }
    // The child tells a failed exec through this pipe; a successful one
    // closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        int error = errno;
        if (relay_socket >= 0) {
            close(pair[0]);
            close(pair[1]);
            relay_socket = -1;
        }
        return error;
    }
    // No signal handler of the door's may run in the child.
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &saved);
    pid = fork();
    if (pid == 0)
        become_child(program, start, report[1]);
    int error = pid < 0 ? errno : 0;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    close(report[1]);
    if (error == 0) {
        ssize_t got = 0;
        while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (got != static_cast<ssize_t>(sizeof error))
            error = 0;
        else
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    close(report[0]);
    if (relay_socket >= 0) {
        close(pair[1]);
        if (error != 0) {
            close(relay_socket);
            relay_socket = -1;
        }
    }
    return error;
}

// The deadline of a child's run time on the monotonic clock.
long long deadline_of(const ChildLimits& limits)
{
    if (limits.run_time_max_s < 0)
        return never;
    return monotonic_ms() + static_cast<long long>(limits.run_time_max_s) * 1000 / dos_clock_rate();
}

} // namespace

int dos_exec(std::string_view command_line, int& exit_code, const ChildLimits& limits)
{
    exit_code = 0;
    program_check_signals();
    std::vector<std::string> words = split_words(command_line);
    if (!words.empty() && ascii_iequal(words[0], "/c"))
        words.erase(words.begin());
    if (words.empty())
        return dos_ok;

    std::string program;
    if (int e = find_program(words[0], program))
        return e;
    if (access(program.c_str(), X_OK) != 0)
        return dos_access_denied;
    std::vector<std::string> args = {program};
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string host = words[i].find('\\') != std::string::npos ? dos_host_path(words[i]) : std::string();
        args.push_back(host.empty() ? words[i] : host);
    }

    SavedHandlers saved;
    start_passing_signals(saved);
    pid_t pid = 0;
    int wire = -1;
    int relay_socket = -1;
    long long deadline = deadline_of(limits);
    int error = spawn(program, args, limits, pid, wire, relay_socket);
    if (error == 0)
        exit_code = wait_for_child(pid, wire, relay_socket, deadline);
    stop_passing_signals(saved);
    serial_wire_after_child();
    program_check_signals();
    return error == 0 ? dos_ok : dos_error_for_path(error, program);
}
