// Whole-program runs for the benchmarks: the real door binary in a temporary
// door directory, the sysop's console and the caller each on a pty whose
// master this side reads raw (no terminal emulator in the measured path),
// and a bare pty echo loop to measure the same pty against.  A caller who
// reads slower than the door is on a socket instead (CallerPace).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A fresh temporary copy of the bundled demo/ directory, removed at the end.
class BenchDir {
public:
    BenchDir();
    ~BenchDir();
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    const std::string& path() const { return path_; }
    void write(const std::string& name, std::string_view content) const;

private:
    std::string path_;
};

// DOOR.SYS for a caller on COM1 at 38400 baud with ANSI graphics.
std::string remote_door_sys();

// The serial drivers a remote caller is measured with.
struct Driver {
    const char* name;
    const char* keyword;  // DOOR.CTL line
    const char* int14;    // the resident driver the virtual PC offers
};
extern const Driver drivers[3];

// The big page: lines of coloured text, 80 columns each, cut to exactly
// big_file_size bytes.  The training run's page.
constexpr std::size_t big_file_size = 1 << 20;
std::string big_ansi_file();

// A page as real art is made, cut to exactly `bytes`: cursor moves and
// colour changes every few characters, runs of CP437 blocks and shades,
// and lines of plain text; rows of at most 80 columns.  The page that
// bench/instructions measures, unlike the training's.
std::string real_art_file(std::size_t bytes);

// A door directory for a caller on COM1 through the driver, with the page
// PAGES/BIG whose index screen is index_ans.
void remote_door_dir(const BenchDir& dir, const Driver& driver, std::string_view index_ans);
// A door directory for a local session (a DORINFO1.DEF on COM0: no logon
// dialogue, no RIP probe), with the same page.
void local_door_dir(const BenchDir& dir, std::string_view index_ans);
// The door directory of one path (a caller through the driver, or a local
// session without one) with the same page, and the environment of a run
// whose clock moves on the benchmark's fixed step (clock_library preloaded).
std::vector<std::string> clocked_door_dir(const BenchDir& dir, const Driver* driver, std::string_view index_ans,
                                          std::string_view clock_library);

// A caller who reads slower than the door: bytes_per_ms of the door's own
// clock, chunk bytes at a time.  The caller is then on a socket, and the
// door's waits are in lockstep with this side (bench_clock.h), which needs
// the benchmark's clock library preloaded.
struct CallerPace {
    std::size_t bytes_per_ms;
    std::size_t chunk;
};

struct BenchClockShare;

// One run of the door.  Without a caller the session is whatever the door
// directory's control and drop files make it.  A command prefix runs the
// door under another program (valgrind).
class DoorProcess {
public:
    DoorProcess(const BenchDir& dir, bool with_caller, const std::vector<std::string>& env = {},
                const std::vector<std::string>& command_prefix = {}, const CallerPace* pace = nullptr);
    ~DoorProcess();
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    // Reads whatever both masters hold, waiting at most timeout_ms for it.
    void pump(int timeout_ms);
    // Waits until the text has arrived on that side since mark (an offset
    // into what that side received); false after the timeout.
    bool wait_console(std::string_view text, std::size_t mark = 0, int timeout_ms = 5000);
    bool wait_caller(std::string_view text, std::size_t mark = 0, int timeout_ms = 5000);
    void caller_types(std::string_view bytes);
    void console_types(std::string_view bytes);
    std::size_t caller_received() const { return caller_seen_.size(); }
    std::size_t console_received() const { return console_seen_.size(); }
    const std::string& caller_bytes() const { return caller_seen_; }
    // Processor time the door has used so far, in seconds.
    double cpu_seconds() const;
    pid_t pid() const { return pid_; }
    // Waits until the door has ended by itself; false after the timeout.
    bool wait_exit(int timeout_ms);

private:
    bool wait_for(const std::string& seen, std::string_view text, std::size_t mark, int timeout_ms);
    void start_paced_caller();
    // The paced caller's side of one wait of the door, if it is waiting.
    void answer_paced_wait(int timeout_ms);
    pid_t pid_ = -1;
    int caller_fd_ = -1;
    int caller_slave_fd_ = -1;  // held open so the master never reads as hung up
    int console_fd_ = -1;
    std::string caller_seen_;
    std::string console_seen_;
    // A paced caller: the door's end of its socket, the wake pipe and the
    // shared record as the door inherits them, the waits answered, when it
    // reads next on the door's clock (-1: at the door's first wait), and
    // the keys it types when the door next waits.
    const CallerPace* pace_ = nullptr;
    int door_ends_[3] = {-1, -1, -1};
    int wake_fd_ = -1;
    BenchClockShare* share_ = nullptr;
    unsigned answered_ = 0;
    long long next_read_ns_ = -1;
    std::string keys_to_type_;
};

// One session of a measured or training run: at the title, the keys of the
// title, the main menu and the address prompt typed at once (so that the
// door does not wait for each of them), the page PAGES/BIG of page_bytes
// shown, and then the door quit.  On the caller's side (remote) or the
// console's.  Empty when the door ended by itself; else what went wrong.
std::string visit_big_page_and_quit(DoorProcess& door, bool remote, std::size_t page_bytes, int timeout_ms);

// The training run's session: at the title, a page's script with its
// menu (the caller's address typed and echoed), the screen it hands over
// to, the demo's art, then the big page of page_bytes, and quit.  Empty
// when the door ended by itself; else what went wrong.
std::string training_visit_and_quit(DoorProcess& door, bool remote, std::size_t page_bytes, int timeout_ms);

// A child that echoes every byte of a raw pty back, and optionally first
// writes a block of bytes (a plain copy of a file to the pty): the bare pty
// the door's figures are held against.
class PtyEchoLoop {
public:
    explicit PtyEchoLoop(std::string_view first_write = {});
    ~PtyEchoLoop();
    PtyEchoLoop(const PtyEchoLoop&) = delete;
    PtyEchoLoop& operator=(const PtyEchoLoop&) = delete;
    int master() const { return master_; }
    pid_t pid() const { return pid_; }
    double cpu_seconds() const;

private:
    pid_t pid_ = -1;
    int master_ = -1;
};

// Processor time a process has used, in seconds (scheduler accounting,
// nanosecond grain where the kernel offers it).
double process_cpu_seconds(pid_t pid);

double now_seconds();
