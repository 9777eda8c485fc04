// Whole-program runs of the real door binary: a temporary door directory,
// the caller on a pty (or a socketpair) as a COM wire, the sysop's console on
// another pty, and what each side sees rendered by libvterm.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;

// A terminal emulator fed by one side of a connection.  The door sends
// code page 437; the caller's side shows it as a BBS terminal would.
class Terminal {
public:
    explicit Terminal(bool cp437);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void feed(std::string_view bytes);
    std::string row(int row) const;   // 1-based, UTF-8, trailing blanks removed
    std::string text() const;         // all rows joined with '\n'
    // PC colour (0..15 foreground, 0..7 background) of a cell, 1-based.
    int fore(int column, int row) const;
    int back(int column, int row) const;
    bool blink(int column, int row) const;
    int cursor_row() const;
    int cursor_column() const;
    const std::string& raw() const { return raw_; }

private:
    VTerm* vt_;
    bool cp437_;
    std::string raw_;
};

// The door's directory: a fresh temporary directory, removed at the end.
class DoorDir {
public:
    DoorDir();
    ~DoorDir();
    const std::string& path() const { return path_; }
    void write(const std::string& name, std::string_view content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    void copy_demo() const;  // the bundled demo/ directory's files

private:
    std::string path_;
};

// One run of the door.
class DoorRun {
public:
    struct Options {
        std::vector<std::string> args;
        std::vector<std::string> env;   // extra NAME=VALUE
        bool caller_on_pty = true;       // false: socketpair through fd:N
        bool console = true;             // the sysop's console on a pty
        bool caller = true;              // a remote caller at all
        std::string binary;              // default: the door
    };

    DoorRun(const DoorDir& dir, Options options);
    ~DoorRun();

    // Caller side (COM1 wire) and sysop side (local console).
    Terminal& caller() { return caller_term_; }
    Terminal& console() { return console_term_; }
    void caller_types(std::string_view bytes);
    void sysop_types(std::string_view bytes);
    // Waits until the text shows on that side's screen; false after the timeout.
    bool wait_caller(std::string_view text, int timeout_ms = 5000);
    bool wait_console(std::string_view text, int timeout_ms = 5000);
    // Waits until the caller has received this many bytes or more.
    bool wait_caller_bytes(std::size_t count, int timeout_ms = 5000);
    // Closes the caller's side: the line drops.
    void hang_up();
    // Waits for the door to end; the exit code, or -1 after the timeout.
    int wait_exit(int timeout_ms = 5000);
    bool running();
    void signal(int signal_number);
    std::string screen_dump() const;   // DOORPC_SCREEN_DUMP after the end
    pid_t pid() const { return pid_; }

private:
    void pump(int timeout_ms);
    const DoorDir& dir_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int caller_fd_ = -1;
    int caller_slave_fd_ = -1;  // held open so the master never reads as hung up early
    int console_fd_ = -1;
    int exit_code_ = -1;
    bool ended_ = false;
    std::string dump_path_;
    Terminal caller_term_ {true};
    Terminal console_term_ {false};
};

std::string demo_dir();
