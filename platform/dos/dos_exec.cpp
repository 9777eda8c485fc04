// The command interpreter: "/c NAME ARGS" runs NAME directly, never through
// a shell, with the open COM port's wire as its standard input and output,
// in a session of its own and within its limits (file size, run time, what
// its scratch directory holds); and the removal of scratch directories
// that ended doors left.
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <linux/sockios.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/com_wires.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/host/program_end.h"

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
// line, and on a line with a protocol of its own (telnet), the child
// therefore talks through a socket that the door relays.
bool is_pty(int fd)
{
    const char* name = isatty(fd) ? ttyname(fd) : nullptr;
    return name && std::string_view(name).starts_with("/dev/pts/");
}

// A child whose scratch directory is watched is relayed on every line, so
// that the door decides when it gets more of what the line brings.
bool needs_relay(const LentLine& line, bool watched)
{
    return line.in_fd >= 0 && (watched || line.protocol || is_pty(line.in_fd));
}

void set_blocking(int fd, bool blocking)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// How much a relay holds back in each direction before it stops reading.
constexpr std::size_t relay_hold_max = 65536;

// Reads what fd has while `held` (where take puts it) is small, handing
// each piece to take; false once fd has hung up or failed.
template <typename Take>
bool read_waiting(int fd, const std::string& held, Take take)
{
    char buffer[4096];
    while (held.size() < relay_hold_max) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return n < 0 && (errno == EAGAIN || errno == EINTR);
        take(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    return true;
}

// Writes as much of pending as fd takes.
void write_pending(int fd, std::string& pending)
{
    while (!pending.empty()) {
        ssize_t w = write(fd, pending.data(), pending.size());
        if (w <= 0)
            return;
        pending.erase(0, static_cast<std::size_t>(w));
    }
}

// What a watched child gets at a time, and only once it has read all it was
// given before, so that the child can never write much more than the door
// last looked at: one transfer block.
constexpr std::size_t watched_block = 1024;

// True once the child has read all it was given (the socket's unread
// bytes, SIOCOUTQ).
bool child_read_all(int socket)
{
    int unread = 0;
    return ioctl(socket, SIOCOUTQ, &unread) == 0 && unread == 0;
}

void hand_over_block(int socket, std::string& pending)
{
    ssize_t w = write(socket, pending.data(), std::min(pending.size(), watched_block));
    if (w > 0)
        pending.erase(0, static_cast<std::size_t>(w));
}

// The child's bytes on their way between its socket and the line: as they
// are, or through the line's protocol.
struct ChildRelay {
    const LentLine& line;
    int socket;
    std::string to_line, to_child;
    bool line_open = true;  // the line has not hung up
    bool child_open = true; // the child has not closed its side

    void from_line()
    {
        line_open = read_waiting(line.in_fd, to_child, [this](std::string_view bytes) {
            if (line.protocol)
                line.protocol->child_input(bytes, to_child, to_line);
            else
                to_child += bytes;
        });
    }
    void from_child()
    {
        child_open = read_waiting(socket, to_line, [this](std::string_view bytes) {
            if (line.protocol)
                line.protocol->child_output(bytes, to_line);
            else
                to_line += bytes;
        });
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

// Why a child is ended when the door hears an ending signal: SIGHUP is the
// line's hang-up.
ChildEnd end_by_signal() { return signal_during_child == SIGHUP ? ChildEnd::line_dropped : ChildEnd::door_ending; }

// Ending a child that must not go on (its run time is up, its line has
// dropped, the door is asked to end): SIGTERM to its session at the set
// time, SIGKILL end_grace_ms later.  The child leads its own session and
// process group, so the signals reach whatever it started too.
struct ChildStop {
    pid_t group = 0;
    long long term_at = never;
    ChildEnd why = ChildEnd::by_itself; // of the earliest end set
    bool asked = false;

    void at(long long when, ChildEnd reason)
    {
        if (when < term_at) {
            term_at = when;
            why = reason;
        }
    }
    // Acts on the time and on an ending signal of the door's own.
    void act(long long now)
    {
        if (signal_during_child != 0)
            at(now, end_by_signal());
        if (now >= term_at + end_grace_ms) {
            kill(-group, SIGKILL);
        } else if (now >= term_at && !asked) {
            kill(-group, SIGTERM);
            asked = true;
        }
    }
};

// What a scratch directory holds, at any depth: the bytes of its files and
// its entries of every kind.  Links are not followed, and a look stops
// once it has found more entries than it is looking for.
struct ScratchUsage {
    std::int64_t bytes = 0;
    std::int32_t entries = 0;
};

constexpr int scratch_depth_max = 16;

void add_usage(int dir_fd, ScratchUsage& usage, std::int32_t entries_enough, int depth)
{
    DIR* dir = fdopendir(dir_fd);
    if (!dir) {
        close(dir_fd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (++usage.entries > entries_enough)
            break;
        struct stat st {};
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            usage.bytes += st.st_size;
        else if (S_ISDIR(st.st_mode) && depth < scratch_depth_max)
            if (int sub = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); sub >= 0)
                add_usage(sub, usage, entries_enough, depth + 1);
    }
    closedir(dir);
}

// The watch on a child's scratch directory (not watched when host_path is
// empty).
struct ScratchWatch {
    std::string host_path;
    std::int64_t bytes_max = -1;
    std::int32_t entries_max = -1;
    std::int64_t bytes_most = 0;

    bool watched() const { return !host_path.empty() && (bytes_max >= 0 || entries_max >= 0); }
    // Looks at the directory: false once it holds more than its limits.
    bool within_limits()
    {
        ScratchUsage usage;
        int fd = open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            add_usage(fd, usage, entries_max < 0 ? INT32_MAX - 1 : entries_max, 0);
        bytes_most = std::max(bytes_most, usage.bytes);
        return (bytes_max < 0 || usage.bytes <= bytes_max) && (entries_max < 0 || usage.entries <= entries_max);
    }
};

// Ends the child once its watched scratch directory is past its limits.
void look_at_scratch(ScratchWatch& watch, ChildStop& stop)
{
    if (watch.watched() && stop.why != ChildEnd::scratch_full && !watch.within_limits())
        stop.at(monotonic_ms(), ChildEnd::scratch_full);
}

// True once the child has ended; it stays a zombie (so that its process
// group cannot be taken by another process) until reaped.
bool child_ended(pid_t pid)
{
    siginfo_t info {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    return info.si_pid == pid;
}

// Relays between the line and the child's socket until the child ends,
// then passes on what the child wrote last.  Once the line has dropped
// nobody can answer the child: one that does not end by itself (a
// transfer program waiting out its retries) is ended.  A watched scratch
// directory is looked at before each hand-over to the child, and once it
// is past its limits the child gets nothing more and is ended.  True when
// the line dropped.
bool relay_until_exit(pid_t pid, const LentLine& line, int socket, ChildStop& stop, ScratchWatch& watch)
{
    set_blocking(line.in_fd, false);
    set_blocking(line.out_fd, false);
    set_blocking(socket, false);
    ChildRelay relay {line, socket, {}, line.arrived};
    if (line.protocol) // answers it still owes the peer
        line.protocol->child_input({}, relay.to_child, relay.to_line);
    bool child_told = false; // of the line's end
    while (!child_ended(pid)) {
        // A hung-up descriptor polls as ready for ever: it is left out then,
        // and so is reading on a side whose bytes cannot go on yet.
        auto events = [](bool read, bool write) {
            return static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
        };
        pollfd fds[3] = {
            {relay.child_open ? socket : -1,
             events(relay.to_line.size() < relay_hold_max, !relay.to_child.empty()), 0},
            {relay.line_open ? line.in_fd : -1, events(relay.to_child.size() < relay_hold_max, false), 0},
            {relay.line_open ? line.out_fd : -1, events(false, !relay.to_line.empty()), 0}};
        // A watched child's next block waits for it to read the last: looked
        // for every millisecond.
        poll(fds, 3, watch.watched() && !relay.to_child.empty() ? 1 : 10);
        if (relay.child_open)
            relay.from_child();
        if (relay.line_open) {
            relay.from_line();
            write_pending(line.out_fd, relay.to_line);
        }
        if (!relay.line_open)
            relay.to_line.clear(); // nowhere to go
        if (!watch.watched()) {
            write_pending(socket, relay.to_child);
        } else if (!relay.to_child.empty() && stop.why != ChildEnd::scratch_full && child_read_all(socket)) {
            look_at_scratch(watch, stop); // once per block, not per wait
            if (stop.why != ChildEnd::scratch_full)
                hand_over_block(socket, relay.to_child);
        }
        if (!relay.line_open && relay.to_child.empty() && !child_told) {
            shutdown(socket, SHUT_WR); // the child reads the line's end
            child_told = true;
            stop.at(monotonic_ms() + line_gone_grace_ms, ChildEnd::line_dropped);
        }
        stop.act(monotonic_ms());
    }
    for (int waited = 0; relay.line_open && waited < relay_drain_ms; waited += 10) {
        if (relay.child_open)
            relay.from_child();
        write_pending(line.out_fd, relay.to_line);
        if (relay.to_line.empty())
            break;
        pollfd room {line.out_fd, POLLOUT, 0};
        poll(&room, 1, 10);
    }
    close(socket);
    set_blocking(line.in_fd, true);
    set_blocking(line.out_fd, true);
    return child_told;
}

// Waits for the child, relaying its line when it has a socket of its own,
// and ends it at the deadline (monotonic ms).
ChildOutcome wait_for_child(pid_t pid, const LentLine& line, int socket, long long deadline, ScratchWatch& watch)
{
    running_child = pid;
    ChildStop stop {pid};
    stop.at(deadline, ChildEnd::run_time);
    bool line_dropped = false;
    if (socket >= 0) {
        line_dropped = relay_until_exit(pid, line, socket, stop, watch);
    } else {
        while (!child_ended(pid)) {
            look_at_scratch(watch, stop);
            stop.act(monotonic_ms());
            poll(nullptr, 0, child_look_ms);
        }
    }
    if (stop.asked)
        kill(-pid, SIGKILL); // nothing it started goes on
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildOutcome outcome;
    if (WIFSIGNALED(status))
        outcome.exit_code = 128 + WTERMSIG(status);
    else
        outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    // The signal handler itself passes an ending signal on, so the child may
    // end of it before the wait has acted on it.
    if (stop.asked || stop.why == ChildEnd::scratch_full)
        outcome.ended = stop.why;
    else if (signal_during_child != 0)
        outcome.ended = end_by_signal();
    else if (line_dropped)
        outcome.ended = ChildEnd::line_dropped;
    if (watch.watched())
        watch.within_limits(); // what it left at its end
    outcome.scratch_bytes_most = watch.bytes_most;
    return outcome;
}

// What the child gets: its arguments and environment, its standard input
// and output (-1: /dev/null), and its limits.  Made before the fork, so
// that the child allocates nothing before it runs the program.
struct ChildStart {
    std::vector<char*> argv;
    std::vector<std::string> env_texts; // empty: the door's environment
    std::vector<char*> envp;
    int in = -1;
    int out = -1;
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
    put_descriptor(start.in >= 0 ? start.in : null_in, 0);
    put_descriptor(start.out >= 0 ? start.out : null_out, 1);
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

    execve(program.c_str(), start.argv.data(), start.envp.empty() ? environ : start.envp.data());
    int error = errno;
    ssize_t told = write(report, &error, sizeof error);
    static_cast<void>(told);
    _exit(127);
}

// The door's environment with TMPDIR naming the scratch directory.
void set_scratch_environment(ChildStart& start, const std::string& scratch_host)
{
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("TMPDIR="))
            start.env_texts.emplace_back(*e);
    start.env_texts.push_back("TMPDIR=" + scratch_host);
    for (auto& text : start.env_texts)
        start.envp.push_back(text.data());
    start.envp.push_back(nullptr);
}

// Starts the child; returns 0 or the errno of a failed start.  On a line
// that is relayed, relay_socket is the door's end of the child's socket
// (else -1).
int spawn(const std::string& program, const std::vector<std::string>& args, const ChildLimits& limits,
          const ScratchWatch& watch, pid_t& pid, LentLine& line, int& relay_socket)
{
    const std::string& scratch_host = watch.host_path;
    ChildStart start;
    for (const auto& a : args)
        start.argv.push_back(const_cast<char*>(a.c_str()));
    start.argv.push_back(nullptr);
    start.file_size_max = limits.file_size_max;
    if (!scratch_host.empty())
        set_scratch_environment(start, scratch_host);

    line = serial_wire_for_child();
    relay_socket = -1;
    start.in = line.in_fd;
    start.out = line.out_fd;
    int pair[2];
    if (needs_relay(line, watch.watched())) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return errno;
        relay_socket = pair[0];
        start.in = start.out = pair[1];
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
    return monotonic_ms() + static_cast<long long>(limits.run_time_max_s) * 1000;
}

constexpr std::string_view scratch_prefix = ".scratch.";
constexpr const char* scratch_template = ".scratch.XXXXXX";

// A scratch directory in use: its DOS path, its absolute host path and the
// descriptor that holds its lock (flock), by which every door knows it is
// taken.  The lock goes with the door, however the door ends.
struct Scratch {
    std::string dos_path, host_path;
    int lock_fd = -1;
};

// A new scratch directory in the DOS directory `parent`, locked; or the DOS
// error of a failure.
int make_scratch_directory(const std::string& parent, Scratch& scratch)
{
    std::string host_parent;
    if (int e = dos_resolve(parent, host_parent))
        return e;
    std::string name = host_parent + "/" + scratch_template;
    if (!mkdtemp(name.data()))
        return dos_error_for_path(errno, host_parent);
    scratch.lock_fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (scratch.lock_fd >= 0)
        flock(scratch.lock_fd, LOCK_EX | LOCK_NB);
    char* absolute = realpath(name.c_str(), nullptr);
    scratch.host_path = absolute ? absolute : name;
    free(absolute);
    scratch.dos_path = parent + "\\" + name.substr(name.rfind('/') + 1);
    return dos_ok;
}

} // namespace

int dos_exec(std::string_view command_line, ChildOutcome& outcome, const ChildLimits& limits)
{
    outcome = {};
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
    Scratch scratch;
    if (!limits.scratch_parent.empty())
        if (int e = make_scratch_directory(limits.scratch_parent, scratch))
            return e;
    ScratchWatch watch {scratch.host_path, limits.scratch_bytes_max, limits.scratch_entries_max};

    SavedHandlers saved;
    start_passing_signals(saved);
    pid_t pid = 0;
    LentLine line;
    int relay_socket = -1;
    long long deadline = deadline_of(limits);
    int error = spawn(program, args, limits, watch, pid, line, relay_socket);
    if (error == 0)
        outcome = wait_for_child(pid, line, relay_socket, deadline, watch);
    if (!scratch.dos_path.empty())
        dos_remove_tree(scratch.dos_path);
    if (scratch.lock_fd >= 0)
        close(scratch.lock_fd);
    stop_passing_signals(saved);
    serial_wire_after_child();
    return error == 0 ? dos_ok : dos_error_for_path(error, program);
}

void dos_remove_left_scratch(std::string_view parent, std::int32_t older_than_s, std::vector<std::string>& removed)
{
    std::string host_parent;
    if (dos_resolve(parent, host_parent) != dos_ok)
        return;
    if (char* absolute = realpath(host_parent.c_str(), nullptr)) {
        host_parent = absolute;
        free(absolute);
    }
    DIR* dir = opendir(host_parent.c_str());
    if (!dir)
        return;
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        struct stat st {};
        if (!name.starts_with(scratch_prefix) ||
            fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            now - st.st_mtime < older_than_s)
            continue;
        int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A running door holds its scratch directory's lock; the lock is
        // held here while the directory goes, so that two doors never
        // remove one at once.
        const std::string dos_path = std::string(parent) + "\\" + std::string(name);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && dos_remove_tree(dos_path) == dos_ok)
            removed.push_back(host_parent + "/" + std::string(name));
        close(fd);
    }
    closedir(dir);
}
