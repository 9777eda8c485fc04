// Whole-program runs of the real door binary: a temporary door directory,
// the caller on a pty (or a socketpair) as a COM wire, the sysop's console on
// another pty, and what each side sees rendered by libvterm; the caller's
// terminal may speak telnet, and a host between may rewrite the stream.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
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
    // Whether the terminal was ever sent the text, however the draw was
    // split: a screen drawn by changed cells only can put a cursor move in
    // place of blanks.  Escape sequences and blanks are left out on both sides.
    bool drew(std::string_view text) const;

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

// What stands between the door's line and the caller's terminal program:
// a host that rewrites the stream, and the terminal's own telnet codec.
// The codec is a well-made client's: it agrees to binary both ways (and
// to echo and suppress-go-ahead), refuses every other option, undoes IAC
// IAC in what arrives and doubles FFh in what it sends.
class CallerLine {
public:
    CallerLine(bool telnet, bool lf_to_crlf) : telnet_(telnet), lf_to_crlf_(lf_to_crlf) {}
    // Door to caller: what the terminal gets; answers to the door's
    // negotiations are appended to `answers`.
    std::string arrived(std::string_view bytes, std::string& answers);
    // Caller to door: what goes on the line.
    std::string to_send(std::string_view bytes) const;

private:
    void negotiate(unsigned char verb, unsigned char option, std::string& answers);
    enum class State { data, command, option, subnegotiation, subnegotiation_command };
    bool telnet_;
    bool lf_to_crlf_;
    State state_ = State::data;
    unsigned char verb_ = 0;
    bool door_will_[256] = {};   // options the door does
    bool caller_will_[256] = {}; // options this client does
};

// The environment in which the door's clocks run `rate` times as fast (the
// tests' clock library preloaded), so that a time limit is seen in seconds.
std::vector<std::string> fast_clock_env(int rate);

// One run of the door.
class DoorRun {
public:
    struct Options {
        std::vector<std::string> args;
        std::vector<std::string> env;   // extra NAME=VALUE, replacing the harness's own NAME
        bool caller_on_pty = true;       // false: socketpair through fd:N
        bool console = true;             // the sysop's console on a pty
        bool caller = true;              // a remote caller at all
        std::string binary;              // default: the door
        int caller_com = 1;              // the COM port (1..4) the caller is wired to
        // The caller's pty is the door's standard input, output and
        // controlling terminal (DOORPC_COMn=stdio); the console, if any, is
        // reached through DOORPC_CONSOLE.  hang_up then sends SIGHUP.
        bool caller_on_stdio = false;
        // The caller's terminal speaks telnet (CallerLine) and the door's
        // wire is told so: `fd:3,telnet` on a socket, `stdio,telnet` with
        // caller_on_stdio.
        bool caller_telnet = false;
        // A host between the door and the caller turns every LF the door
        // sends into CR LF.
        bool host_lf_to_crlf = false;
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
    // Waits until the condition holds, reading both sides meanwhile; false
    // after the timeout.
    bool wait_until(const std::function<bool()>& condition, int timeout_ms = 5000);
    // Runs a program as the caller's terminal program (in dir): what it
    // reads and writes is the caller's line until it ends, then the line is
    // the terminal's again, and what the program left unread the terminal
    // shows.  Its exit code; -1 when it ran past the timeout, or went on for
    // 2 s after the door's child program ended (it is killed then).  A
    // filter, when given, changes what the door sends before the program
    // reads it (the terminal's own protocol code where it differs).
    using LineFilter = std::function<std::string(std::string_view)>;
    int run_on_caller_line(const std::vector<std::string>& argv, const std::string& dir, int timeout_ms = 30000,
                           const LineFilter& door_to_program = {});
    // Waits until the door has started a child program (a transfer), without
    // reading the caller's line; false after the timeout.
    bool wait_door_child(int timeout_ms = 5000);
    // Closes the caller's side: the line drops.
    void hang_up();
    // Waits for the door to end; the exit code, or -1 after the timeout.
    int wait_exit(int timeout_ms = 5000);
    bool running();
    void signal(int signal_number);
    std::string screen_dump() const;   // DOORPC_SCREEN_DUMP after the end
    std::string standard_error() const; // what the door wrote on its standard error
    // Processor time the door has used so far, in seconds.
    double cpu_seconds() const;
    pid_t pid() const { return pid_; }
    // The terminal settings of the caller's line and of the sysop's console
    // as the door left them (read through the pty masters).
    termios caller_line_settings() const;
    termios console_settings() const;

private:
    void pump(int timeout_ms);
    // Reads what the caller's line has for the terminal, answering the
    // door's negotiations; false when nothing was there.
    bool read_caller_line(std::string& into);
    void send_on_caller_line(std::string_view bytes);
    void write_caller_unsent();
    void pump_console(int timeout_ms);
    pid_t door_child() const; // 0 when the door runs none
    const DoorDir& dir_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int caller_fd_ = -1;
    int caller_slave_fd_ = -1;  // held open so the master never reads as hung up early
    int console_fd_ = -1;
    int exit_code_ = -1;
    bool ended_ = false;
    std::string dump_path_;
    CallerLine caller_line_;
    std::string caller_unsent_;  // typed, not yet taken by the line
    Terminal caller_term_ {true};
    Terminal console_term_ {false};
};

std::string demo_dir();

// The monotonic clock in milliseconds, for the tests' deadlines.
long long now_ms();

// A TCP connection to port on the loopback; -1 when nobody accepts it.
int connect_loopback(int port);

// A 52-line DOOR.SYS (CR LF) for a caller on COM1: at 38400 baud with the
// given name, minutes left and graphics mode ("GR" for ANSI).
std::string door_sys_file(const std::string& caller_name, int minutes, const std::string& graphics = "GR");
