// The command interpreter: "/c NAME ARGS" runs NAME directly, never through
// a shell, with the open COM port's wire as its standard input and output.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// While the child runs, a terminating signal is passed on to it at once by
// the handler itself; the program ends after the child, through its own
// handler, which hears of the signal again then.
volatile std::sig_atomic_t signal_during_child = 0;
volatile pid_t running_child = 0;

void pass_signal_on(int signal_number)
{
    signal_during_child = signal_number;
    if (running_child > 0)
        kill(running_child, SIGTERM);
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
// end, and again before it is made to.
constexpr int line_gone_grace_ms = 2000;

long long monotonic_ms()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Relays between the wire and the child's socket until the child ends,
// then passes on what the child wrote last.  Once the line has dropped
// nobody can answer the child: one that does not end by itself (a
// transfer program waiting out its retries) is ended.
int relay_until_exit(pid_t pid, int wire, int socket)
{
    set_blocking(wire, false);
    set_blocking(socket, false);
    Relay to_wire {socket, wire, {}};
    Relay to_child {wire, socket, {}};
    int status = 0;
    long long line_gone_at = 0;
    bool asked_to_end = false;
    for (;;) {
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            break;
        // A hung-up wire polls as ready for ever: it is left out then.
        pollfd fds[2] = {{socket, static_cast<short>(POLLIN | (to_child.pending.empty() ? 0 : POLLOUT)), 0},
                         {line_gone_at ? -1 : wire,
                          static_cast<short>(POLLIN | (to_wire.pending.empty() ? 0 : POLLOUT)), 0}};
        poll(fds, 2, 10);
        if (line_gone_at)
            to_wire.pending.clear(); // nowhere to go
        to_wire.move();
        to_child.move();
        if (to_child.ended && to_child.pending.empty() && !line_gone_at) {
            shutdown(socket, SHUT_WR); // the line dropped: the child reads its end
            line_gone_at = monotonic_ms();
        }
        long long gone = line_gone_at ? monotonic_ms() - line_gone_at : 0;
        if (gone >= 2 * line_gone_grace_ms) {
            kill(pid, SIGKILL);
        } else if (gone >= line_gone_grace_ms && !asked_to_end) {
            kill(pid, SIGTERM);
            asked_to_end = true;
        }
    }
    for (int waited = 0; !line_gone_at && waited < relay_drain_ms; waited += 10) {
        to_wire.move();
        if (to_wire.pending.empty())
            break;
        pollfd room {wire, POLLOUT, 0};
        poll(&room, 1, 10);
    }
    close(socket);
    set_blocking(wire, true);
    return status;
}

int wait_for_child(pid_t pid, int wire, int socket)
{
    running_child = pid;
    if (signal_during_child != 0) // came before the child was known
        kill(pid, SIGTERM);
    int status = 0;
    if (socket >= 0)
        status = relay_until_exit(pid, wire, socket);
    else
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

// Starts the child; on a pty wire, relay_socket is the door's end of the
// child's socket (else -1).
int spawn(const std::string& program, const std::vector<std::string>& args, pid_t& pid, int& wire,
          int& relay_socket)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    wire = serial_wire_for_child();
    relay_socket = -1;
    int child_end = wire;
    int pair[2];
    if (wire >= 0 && is_pty(wire) && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        relay_socket = pair[0];
        child_end = pair[1];
    }
    if (child_end >= 0) {
        posix_spawn_file_actions_adddup2(&files, child_end, 0);
        posix_spawn_file_actions_adddup2(&files, child_end, 1);
    } else {
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);

    // The door ignores SIGPIPE and catches the ending signals; the child
    // starts with every signal at its default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    int error = posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (relay_socket >= 0) {
        close(pair[1]);
        if (error != 0) {
            close(relay_socket);
            relay_socket = -1;
        }
    }
    return error;
}

} // namespace

int dos_exec(std::string_view command_line, int& exit_code)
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
    int error = spawn(program, args, pid, wire, relay_socket);
    if (error == 0)
        exit_code = wait_for_child(pid, wire, relay_socket);
    stop_passing_signals(saved);
    serial_wire_after_child();
    program_check_signals();
    return error == 0 ? dos_ok : dos_error_for_path(error, program);
}
