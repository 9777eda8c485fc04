#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "dos_test_fixture.h"
#include "platform/platform.h"
#include "platform/machine/ports.h"
#include "tests/pid_file.h"
#include "tests/support/test_clock.h"

namespace {

// A sysop's batch file: a script that writes each argument on a line of args.out.
constexpr const char* echo_script =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.out\n"
    "exit 7\n";

volatile std::sig_atomic_t noted_signal = 0;
void note(int s) { noted_signal = s; }


} // namespace

class DosExec : public DosTest {
protected:
    void SetUp() override
    {
        DosTest::SetUp();
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
    }
    void TearDown() override
    {
        setenv("PATH", old_path_.c_str(), 1);
        DosTest::TearDown();
    }
    static void script(const std::string& name, const std::string& text, mode_t mode = 0755)
    {
        put(name, text);
        chmod(name.c_str(), mode);
    }
    // COM1 on a new pty and in use (DTR, RTS, OUT2); the pty's master is
    // the caller's side, -1 when no pty could be had.
    static int com1_on_a_pty()
    {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return -1;
        setenv("DOORPC_COM1", ptsname(master), 1);
        platform_reset();
        port_out(0x3FC, 0x0B);
        return master;
    }
    std::string old_path_;
};

TEST_F(DosExec, RunsTheBatchFileWithHostPaths)
{
    script("X.Bat", echo_script);
    put("Pages/Bob/pic.gif", "GIF");
    ChildOutcome outcome;
    EXPECT_EQ(dos_exec("/c x.bat 38400 3 PAGES\\BOB\\PIC.GIF", outcome), dos_ok);
    EXPECT_EQ(outcome.exit_code, 7);
    EXPECT_EQ(get("args.out"), "38400\n3\nPages/Bob/pic.gif\n");

    // Without an extension, .COM, .EXE and .BAT are tried.
    EXPECT_EQ(dos_exec("x  one", outcome), dos_ok);
    EXPECT_EQ(get("args.out"), "one\n");
}

TEST_F(DosExec, WordsReachTheProgramUninterpreted)
{
    script("x.bat", echo_script);
    ChildOutcome outcome;
    EXPECT_EQ(dos_exec("/C X.BAT a;touch${IFS}p1 |touch p2 $(touch p3) `touch p4` >p5 \"q", outcome), dos_ok);
    EXPECT_EQ(get("args.out"), "a;touch${IFS}p1\n|touch\np2\n$(touch\np3)\n`touch\np4`\n>p5\n\"q\n");
    for (const char* name : {"p1", "p2", "p3", "p4", "p5"})
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
}

TEST_F(DosExec, LooksOnPathAfterTheCurrentDirectory)
{
    script("bin/Tool", "#!/bin/sh\necho path > where.out\n");
    setenv("PATH", (dir_ + "/bin:" + old_path_).c_str(), 1);
    ChildOutcome outcome;
    EXPECT_EQ(dos_exec("TOOL", outcome), dos_ok);
    EXPECT_EQ(get("where.out"), "path\n");
    script("tool", "#!/bin/sh\necho here > where.out\n");
    EXPECT_EQ(dos_exec("tool", outcome), dos_ok);
    EXPECT_EQ(get("where.out"), "here\n");
}

TEST_F(DosExec, StartFailures)
{
    script("plain.bat", echo_script, 0644);
    script("noline.bat", "touch ran\n");
    ChildOutcome outcome;
    EXPECT_EQ(dos_exec("/c plain.bat", outcome), dos_access_denied);
    EXPECT_EQ(dos_exec("/c noline.bat", outcome), dos_access_denied); // never handed to a shell
    EXPECT_FALSE(std::filesystem::exists("ran"));
    EXPECT_EQ(dos_exec("/c vistrel-no-such-program", outcome), dos_file_not_found);
    EXPECT_EQ(dos_exec("/c nodir\\x.bat", outcome), dos_path_not_found);
    EXPECT_EQ(dos_exec("/c", outcome), dos_ok);
    EXPECT_EQ(outcome.exit_code, 0);
}

TEST_F(DosExec, StandardStreamsWithoutAPortAreEmpty)
{
    script("io.bat", "#!/bin/sh\ncat > in.out\necho out\necho err >&2\nls /proc/self/fd > fds.out\n");
    ChildOutcome outcome;
    EXPECT_EQ(dos_exec("io.bat", outcome), dos_ok);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(get("in.out"), "");
    // Nothing of the door's own descriptors leaks to the child; only ls's
    // own directory handle is there besides 0, 1 and 2.
    EXPECT_EQ(get("fds.out"), "0\n1\n2\n3\n");
}

TEST_F(DosExec, AnEndingSignalGoesOnToTheChild)
{
    struct sigaction mine {}, saved {};
    mine.sa_handler = note;
    sigemptyset(&mine.sa_mask);
    sigaction(SIGTERM, &mine, &saved);
    noted_signal = 0;
    // The child asks for its parent's end, then would wait a long time.
    script("hang.bat", "#!/bin/sh\nkill -TERM $PPID\nexec sleep 60\n");
    ChildOutcome outcome;
    EXPECT_EQ(dos_exec("hang.bat", outcome), dos_ok);
    EXPECT_EQ(outcome.exit_code, 128 + SIGTERM);
    EXPECT_EQ(outcome.ended, ChildEnd::door_ending);
    EXPECT_EQ(noted_signal, SIGTERM); // and the door's own handler still hears of it
    sigaction(SIGTERM, &saved, nullptr);
}

// A transfer program flushes its line as it ends; on a pty that would drop
// its last bytes, so there it talks through a relay and sees no terminal.
TEST_F(DosExec, OnAPtyWireTheChildTalksThroughARelay)
{
    int master = com1_on_a_pty();
    ASSERT_GE(master, 0);
    script("talk.bat", "#!/bin/sh\nread word\n[ -t 1 ] && echo tty || echo relayed-$word\n");
    ASSERT_EQ(write(master, "hi\n", 3), 3);
    ChildOutcome outcome;
    EXPECT_EQ(dos_exec("talk.bat", outcome), dos_ok);
    EXPECT_EQ(outcome.exit_code, 0);
    std::string got;
    char buffer[256];
    pollfd fd {master, POLLIN, 0};
    while (got.find('\n') == std::string::npos && poll(&fd, 1, 2000) > 0) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "relayed-hi\n");
    unsetenv("DOORPC_COM1");
    platform_reset();
    close(master);
}

// Once the line has dropped nobody can answer the child: one that would
// wait on (a transfer program going through its retries) is ended.
TEST_F(DosExec, AChildThatOutlivesTheLineIsEnded)
{
    int master = com1_on_a_pty();
    ASSERT_GE(master, 0);
    // The caller's side hangs up as soon as the child has said something.
    pid_t caller = fork();
    if (caller == 0) {
        char buffer[64];
        pollfd fd {master, POLLIN, 0};
        if (poll(&fd, 1, 20000) > 0 && read(master, buffer, sizeof buffer) > 0)
            _exit(0);
        _exit(1);
    }
    close(master);
    script("stubborn.bat", "#!/bin/sh\necho started\nexec sleep 60\n");
    ChildOutcome outcome;
    EXPECT_EQ(dos_exec("stubborn.bat", outcome), dos_ok);
    EXPECT_EQ(outcome.exit_code, 128 + SIGTERM);
    EXPECT_EQ(outcome.ended, ChildEnd::line_dropped);
    int status = 0;
    waitpid(caller, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    unsetenv("DOORPC_COM1");
    platform_reset();
}

// The file size limit holds for the child and all it starts, which cannot
// lift it; a write past it fails without killing the writer.
TEST_F(DosExec, FileSizeLimitHoldsForEverythingTheChildStarts)
{
    script("up.bat", "#!/bin/sh\nulimit -f unlimited 2>/dev/null\nhead -c 5000 /dev/zero > big\n");
    struct Case {
        std::int64_t limit;
        std::size_t size;
    } cases[] = {{-1, 5000}, {1000, 1000}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        ChildOutcome outcome;
        ChildLimits limits;
        limits.file_size_max = c.limit;
        EXPECT_EQ(dos_exec("up.bat", outcome, limits), dos_ok);
        EXPECT_EQ(outcome.exit_code, c.limit < 0 ? 0 : 1); // head's own failure, not SIGXFSZ
        EXPECT_EQ(get("big").size(), c.size);
    }
}

// A child past its run time (on the host's clock, sped up here) is ended with
// whatever it started: SIGTERM, or SIGKILL 2 s later for one that ignores
// it; on a pty wire too, where the door relays.
TEST_F(DosExec, AChildPastItsRunTimeIsEndedWithAllItStarted)
{
    test_clock_rate(10);
    script("slow.bat", "#!/bin/sh\nsleep 60 &\necho $! > started\nexec sleep 60\n");
    script("stubborn.bat", "#!/bin/sh\ntrap '' TERM\nsleep 60 &\necho $! > started\nwait\n");
    struct Case {
        const char* batch;
        bool pty;
        int code;
    } cases[] = {{"slow.bat", false, 128 + SIGTERM},
                 {"slow.bat", true, 128 + SIGTERM},
                 {"stubborn.bat", false, 128 + SIGKILL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.batch) + (c.pty ? " on a pty" : ""));
        int master = c.pty ? com1_on_a_pty() : -1;
        ASSERT_TRUE(!c.pty || master >= 0);
        ChildLimits limits;
        limits.run_time_max_s = 1;
        ChildOutcome outcome;
        EXPECT_EQ(dos_exec(c.batch, outcome, limits), dos_ok);
        EXPECT_EQ(outcome.exit_code, c.code);
        EXPECT_EQ(outcome.ended, ChildEnd::run_time);
        EXPECT_TRUE(process_in_file_ended("started"));
        std::filesystem::remove("started");
        if (master >= 0) {
            unsetenv("DOORPC_COM1");
            platform_reset();
            close(master);
        }
    }
    test_clock_real();
}

// On a telnet line the child gets the plain byte stream through the door's
// relay: IAC IAC arrives as FFh, its FFh leaves doubled and, with binary
// mode not agreed, its CR as CR NUL.
TEST_F(DosExec, OnATelnetLineTheChildSeesThePlainStream)
{
    using namespace std::string_literals;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    setenv("DOORPC_COM1", ("fd:" + std::to_string(pair[0]) + ",telnet").c_str(), 1);
    platform_reset();
    port_out(0x3FC, 0x0B);
    // The caller answers the child's first byte, then reads up to its last.
    pid_t caller = fork();
    if (caller == 0) {
        std::string got;
        char buffer[256];
        pollfd fd {pair[1], POLLIN, 0};
        while (!got.ends_with("\r\0"s) && poll(&fd, 1, 5000) > 0) {
            ssize_t n = read(pair[1], buffer, sizeof buffer);
            if (n <= 0)
                break;
            bool first = got.find('x') == std::string::npos;
            got.append(buffer, static_cast<std::size_t>(n));
            if (first && got.find('x') != std::string::npos && write(pair[1], "\xFF\xFF" "ab", 4) != 4)
                break;
        }
        _exit(got.ends_with("x\xFF\xFF\r\0"s) ? 0 : 1); // after the door's offers
    }
    script("talk.bat", "#!/bin/sh\nprintf x\nhead -c 3 > got.bin\nprintf '\\377\\r'\n");
    ChildLimits limits;
    limits.run_time_max_s = 20; // a child that never gets its bytes fails the test, not hangs it
    ChildOutcome outcome;
    EXPECT_EQ(dos_exec("talk.bat", outcome, limits), dos_ok);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(get("got.bin"), "\xFF" "ab");
    int status = 0;
    waitpid(caller, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    unsetenv("DOORPC_COM1");
    platform_reset();
    close(pair[0]);
    close(pair[1]);
}

// A child asked for a scratch directory gets a new, empty one of its own in
// the directory named, as TMPDIR; it is gone afterwards with all it held,
// whatever ended the child, and nothing a link in it leads to is touched.
TEST_F(DosExec, AScratchDirectoryGoesWhateverEndedTheChild)
{
    test_clock_rate(10);
    struct sigaction mine {}, saved {};
    mine.sa_handler = note;
    sigemptyset(&mine.sa_mask);
    sigaction(SIGTERM, &mine, &saved);
    put("outside/keep.txt", "keep");
    const std::string fill = "#!/bin/sh\necho \"$TMPDIR\" > tmpdir.txt\nls -A \"$TMPDIR\" > listed.txt\n"
                             "mkdir \"$TMPDIR/sub\"\necho part > \"$TMPDIR/sub/part\"\n"
                             "ln -s \"$PWD/outside\" \"$TMPDIR/link\"\n";
    struct Case {
        const char* name;
        const char* end;
        int code;
    } cases[] = {{"ends by itself", "exit 4\n", 4},
                 {"past its run time", "trap '' TERM\nsleep 60\n", 128 + SIGKILL},
                 {"the door is told to end", "kill -TERM $PPID\nexec sleep 60\n", 128 + SIGTERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script("fill.bat", fill + c.end);
        std::filesystem::create_directory("page");
        ChildLimits limits;
        limits.run_time_max_s = 1;
        limits.scratch_parent = "PAGE";
        ChildOutcome outcome;
        EXPECT_EQ(dos_exec("fill.bat", outcome, limits), dos_ok);
        EXPECT_EQ(outcome.exit_code, c.code);
        std::string scratch = get("tmpdir.txt");
        ASSERT_FALSE(scratch.empty());
        scratch.pop_back();
        EXPECT_EQ(std::filesystem::path(scratch).parent_path(), std::filesystem::canonical("page"));
        EXPECT_TRUE(std::filesystem::path(scratch).filename().string().starts_with(".scratch.")) << scratch;
        EXPECT_EQ(get("listed.txt"), "");
        EXPECT_TRUE(std::filesystem::is_empty("page"));
        EXPECT_EQ(get("outside/keep.txt"), "keep");
    }
    EXPECT_EQ(noted_signal, SIGTERM);
    sigaction(SIGTERM, &saved, nullptr);
    test_clock_real();
}

// A watched scratch directory: a child whose files (at any depth) pass the
// bytes allowed, or whose entries pass the number allowed, is ended as at
// its run time; one within both ends by itself.  The most the directory
// was seen to hold is reported.  (The relayed line, where the door looks
// before each hand-over, is tried end to end with real transfers.)
TEST_F(DosExec, AChildPastItsScratchLimitsIsEnded)
{
    struct Case {
        const char* name;
        const char* files;
        ChildEnd ended;
        std::int64_t most;
    } cases[] = {{"within", "head -c 3000 /dev/zero > \"$TMPDIR/a\"\n", ChildEnd::by_itself, 3000},
                 {"bytes", "mkdir \"$TMPDIR/d\"\nhead -c 3000 /dev/zero > \"$TMPDIR/d/a\"\n"
                           "head -c 3000 /dev/zero > \"$TMPDIR/d/b\"\n", ChildEnd::scratch_full, 6000},
                 {"entries", "for i in 1 2 3 4 5 6 7 8 9; do : > \"$TMPDIR/e$i\"; done\n", ChildEnd::scratch_full, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script("fill.bat", std::string("#!/bin/sh\n") + c.files + "sleep 0.5\necho done > finished\n");
        std::filesystem::create_directory("page");
        ChildLimits limits;
        limits.scratch_parent = "page";
        limits.scratch_bytes_max = 5000;
        limits.scratch_entries_max = 8;
        ChildOutcome outcome;
        EXPECT_EQ(dos_exec("fill.bat", outcome, limits), dos_ok);
        EXPECT_EQ(outcome.ended, c.ended);
        EXPECT_EQ(std::filesystem::exists("finished"), c.ended == ChildEnd::by_itself);
        EXPECT_EQ(outcome.scratch_bytes_most, c.most);
        std::filesystem::remove("finished");
    }
}

// Scratch directories left by doors that ended without removing them go;
// one whose lock a running door holds stays, and so does one changed more
// recently than the age asked for, or an entry of that name that is no
// directory.
TEST_F(DosExec, LeftScratchDirectoriesAreRemovedUnlessADoorHoldsThem)
{
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    for (const char* name : {".scratch.left01", ".scratch.held01", ".scratch.young1"}) {
        put(std::string("page/") + name + "/sub/part", "part");
        if (name[9] != 'y')
            std::filesystem::last_write_time(std::string("page/") + name, old);
    }
    put("page/.scratch.file01", "not a directory");
    std::filesystem::last_write_time("page/.scratch.file01", old);
    int held = open("page/.scratch.held01", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::vector<std::string> removed;
    dos_remove_left_scratch("PAGE", 3600, removed);
    EXPECT_EQ(removed, std::vector<std::string> {std::filesystem::canonical("page").string() + "/.scratch.left01"});
    EXPECT_FALSE(std::filesystem::exists("page/.scratch.left01"));
    EXPECT_TRUE(std::filesystem::exists("page/.scratch.held01/sub/part"));
    EXPECT_TRUE(std::filesystem::exists("page/.scratch.young1/sub/part"));
    EXPECT_TRUE(std::filesystem::exists("page/.scratch.file01"));
    close(held);
}
