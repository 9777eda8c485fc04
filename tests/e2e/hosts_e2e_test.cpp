// The door as today's BBS hosts on Linux run it, each test playing the
// host: a DOOR32.SYS socket handle (also handed over anew after a
// plug-in), Synchronet's socket that carries no telnet, a host that cannot
// share its socket and has the door connect to it or talk on standard
// input and output (ENiGMA½, its wrapper's further switches, a hang-up it
// loses), a door on the host's pty as its standard input and output, a
// serial device, socat putting the door on a TCP port for a telnet client,
// and the host's log of why the door stopped.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/log_lines.h"

namespace {

using namespace std::string_literals;

constexpr int start_ms = 10000; // start-up with the RIP probe, sanitizer builds included

const std::string version_utf8 = "Vistrel 0.04 \u00df4";

// A door directory with the demo's data and this control file.
void door_dir(DoorDir& dir, const std::string& control_file)
{
    dir.copy_demo();
    dir.write("DOOR.CTL", control_file);
}

std::string door32_sys(const std::string& comm_type, const std::string& handle, int minutes = 90)
{
    return comm_type + "\n" + handle + "\n38400\nTalisman v0.37-dev\n1\nMason Green\nZzzzrrr\n100\n" +
           std::to_string(minutes) + "\n1\n1";
}

// The README's DOOR.SYS for the socat recipe: its first 20 lines, as a
// sysop's editor writes them.
const std::string recipe_door_sys = "COM1:\n38400\n8\n1\n38400\nY\nY\nY\nY\nJohn Doe\nSpringfield\n555-0100\n555-0101\n\n"
                                    "50\n1\n12-25-2026\n3600\n60\nGR\n";

// The caller's telnet client on a TCP connection: what arrives is parsed
// (IAC IAC is FFh, options are answered, subnegotiations skipped) and the
// data is shown on a UTF-8 terminal.
class TelnetClient {
public:
    explicit TelnetClient(int socket) : fd(socket) {}
    ~TelnetClient() { close(fd); }

    void send(const std::string& bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    bool wait_for(std::string_view text, int timeout_ms)
    {
        long long deadline = now_ms() + timeout_ms;
        while (screen.text().find(text) == std::string::npos) {
            if (now_ms() >= deadline)
                return false;
            pollfd p {fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char buffer[4096];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            take(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        return true;
    }

    Terminal screen {false};
    std::string negotiation; // every IAC sequence the door sent, in order
    std::string data;        // everything else

private:
    void take(std::string_view bytes)
    {
        std::string shown;
        for (char c : bytes) {
            auto b = static_cast<unsigned char>(c);
            if (pending.empty() && b != 0xFF) {
                shown += c;
                continue;
            }
            pending += c;
            if (pending == "\xFF\xFF") {
                shown += c;
                pending.clear();
            } else if (pending.size() == 3 && static_cast<unsigned char>(pending[1]) >= 0xFB) {
                negotiation += pending;
                pending.clear();
            }
        }
        data += shown;
        screen.feed(shown);
    }

    int fd;
    std::string pending;
};

// A TCP port on the loopback that nobody listens on right now.
int free_port()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// Connects once the listener is up; -1 after the timeout.
int connect_when_listening(int port, int timeout_ms)
{
    long long deadline = now_ms() + timeout_ms;
    while (now_ms() < deadline) {
        int s = connect_loopback(port);
        if (s >= 0)
            return s;
        poll(nullptr, 0, 20); // the listener is not up yet
    }
    return -1;
}

// A host's port on the loopback for the door to connect to.
class HostPort {
public:
    HostPort()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~HostPort() { close(listener); }

    // The door's connection; -1 when none came within the timeout.
    int accept_door(int timeout_ms)
    {
        pollfd p {listener, POLLIN, 0};
        return poll(&p, 1, timeout_ms) == 1 ? accept(listener, nullptr, nullptr) : -1;
    }

    int port = 0;

private:
    int listener = socket(AF_INET, SOCK_STREAM, 0);
};

// The host between the door's stream and a caller's BBS terminal, as
// ENiGMA½ is: telnet already stripped, and every LF the door sends turned
// into CR LF on the way to the caller.
class RewritingHost {
public:
    explicit RewritingHost(int socket) : fd(socket) {}
    ~RewritingHost() { close(fd); }

    void send(const std::string& bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    // Reads until the text shows; false after the timeout or when the door
    // closes the stream first.
    bool wait_for(std::string_view text, int timeout_ms)
    {
        long long deadline = now_ms() + timeout_ms;
        while (screen.text().find(text) == std::string::npos) {
            if (now_ms() >= deadline || !read_some(50))
                return false;
        }
        return true;
    }

    // Reads until the door closes the stream; false after the timeout.
    bool wait_closed(int timeout_ms)
    {
        long long deadline = now_ms() + timeout_ms;
        while (now_ms() < deadline)
            if (!read_some(50))
                return true;
        return false;
    }

    Terminal screen {true};
    std::string from_door; // the door's bytes as they came

private:
    // False once the stream is closed.
    bool read_some(int wait_ms)
    {
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0)
            return true;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        std::string shown;
        for (char c : std::string_view(buffer, static_cast<std::size_t>(n))) {
            if (c == '\n')
                shown += '\r';
            shown += c;
        }
        from_door.append(buffer, static_cast<std::size_t>(n));
        screen.feed(shown);
        return true;
    }

    int fd;
};

} // namespace

// Mystic-style hosts: DOOR32.SYS comm type 2 with the telnet socket's handle.
TEST(Door32Host, TelnetSocketHandleCarriesTheCaller)
{
    DoorDir dir;
    door_dir(dir, "BBSTYPE DOOR32\r\n");
    dir.write("DOOR32.SYS", door32_sys("2", "3"));
    // DOORPC_COM1 names a device that is not there: the handle wins.
    DoorRun door(dir, {.env = {"DOORPC_COM1=/nonexistent/tty"}, .caller_on_pty = false});
    ASSERT_TRUE(door.wait_caller("Press a key", start_ms)) << door.caller().text() << door.console().text();
    // The door's telnet offers came first: echo and suppress-go-ahead.
    EXPECT_EQ(door.caller().raw().substr(0, 6), "\xFF\xFB\x01\xFF\xFB\x03");
    // The client agrees, reports its window size, and presses Enter (CR NUL).
    door.caller_types("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0\r\0"s);
    ASSERT_TRUE(door.wait_caller("Command:")) << door.caller().text();
    EXPECT_NE(door.caller().raw().find("\xFF\xFD\x1F"), std::string::npos); // window size accepted
    EXPECT_TRUE(door.wait_console("MASON GREEN"));
    door.hang_up();
    EXPECT_EQ(door.wait_exit(3000), 0);
    EXPECT_NE(door.screen_dump().find("Carrier Dropped, returning to BBS."), std::string::npos) << door.screen_dump();
}

// Synchronet's native socket door: the host has stripped telnet from the
// socket it hands over, yet DOOR32.SYS says comm type 2; NOTELNET keeps
// the line a plain byte stream.  No negotiation at the start, FFh once
// each way; the address the caller typed (with its FFh) names
// no page, and the log says so.
TEST(SynchronetHost, Door32SocketWithNotelnetCarriesBytesAsTheyAre)
{
    DoorDir dir;
    door_dir(dir, "BBSTYPE DOOR32\r\nNOTELNET\r\nNORIP\r\n");
    dir.write("DOOR32.SYS", door32_sys("2", "3"));
    dir.write("pages/demo/ff.txt", "A\xFF" "B\r\n");
    DoorRun door(dir, {.caller_on_pty = false});
    Terminal& caller = door.caller();
    ASSERT_TRUE(door.wait_caller("Press a key", start_ms)) << caller.text() << door.console().text();
    door.caller_types(" ");
    ASSERT_TRUE(door.wait_caller("Command:")) << caller.text();
    EXPECT_EQ(caller.raw().find('\xFF'), std::string::npos) << "a telnet byte before any FFh was shown";

    door.caller_types("g");
    ASSERT_TRUE(door.wait_caller("page to visit")) << caller.text();
    door.caller_types("pages/demo/ff.txt\r");
    ASSERT_TRUE(door.wait_caller("Press a key...")) << caller.text();
    EXPECT_NE(caller.raw().find("A\xFF" "B"), std::string::npos) << caller.raw();
    door.caller_types(" ");
    ASSERT_TRUE(door.wait_caller("Command:")) << caller.text();

    const std::size_t mark = caller.raw().size();
    door.caller_types("g");
    ASSERT_TRUE(door.wait_caller("page to visit")) << caller.text();
    door.caller_types("pages/x\xFFy\r");
    ASSERT_TRUE(door.wait_until([&] { return caller.raw().find("not found!", mark) != std::string::npos; }))
        << caller.text();
    // Line input takes FFh as a key it shows as ".": one key, and the y after it kept.
    EXPECT_NE(caller.raw().find("x.y", mark), std::string::npos) << "the echo of the caller's FFh";
    door.caller_types(" ");
    ASSERT_TRUE(door.wait_caller("Command:")) << caller.text();
    door.caller_types("q");
    EXPECT_EQ(door.wait_exit(), 0);
    const std::vector<std::string> log = log_lines(dir.path() + "/vistrel.log");
    ASSERT_EQ(log.size(), 4u) << testing::PrintToString(log);
    EXPECT_EQ(log[1], "node=1 page address=\"pages/demo/ff.txt\" result=ok");
    EXPECT_EQ(log[2], "node=1 page address=\"pages/x.y\" result=not-found");
}

TEST(Door32Host, SocketClosedBeforeTheDoorStartsEndsIt)
{
    DoorDir dir;
    door_dir(dir, "BBSTYPE DOOR32\r\n");
    dir.write("DOOR32.SYS", door32_sys("2", "3"));
    DoorRun door(dir, {.caller_on_pty = false});
    door.hang_up();
    EXPECT_EQ(door.wait_exit(start_ms), 0);
}

// Without an open handle and without a line named for the port (here
// DOORPC_COM1=none) the door has no caller and says why.
TEST(Door32Host, HandleThatIsNotOpenStopsWithAMessage)
{
    DoorDir dir;
    door_dir(dir, "BBSTYPE DOOR32\r\n");
    dir.write("DOOR32.SYS", door32_sys("2", "9"));
    DoorRun door(dir, {.caller = false});
    EXPECT_EQ(door.wait_exit(start_ms), 0);
    EXPECT_NE(door.screen_dump().find("ERROR: DOOR32.SYS line handle 9 is not open"), std::string::npos) << door.screen_dump();
}

// A plug-in hand-off on a DOOR32 host: the host starts the door again with
// a new DOOR32.SYS whose handle is another descriptor of another socket.
// The caller, the minutes and the names come from out.inf, the line from
// the new drop file.
TEST(Door32Host, RestartedWithANewSocketAfterAPlugIn)
{
    DoorDir dir;
    door_dir(dir, "BBSTYPE DOOR32\r\nNORIP\r\n");
    dir.write("DOOR32.SYS", door32_sys("2", "3"));
    // DOORPC_COM1 names a device that is not there: only a handle can be the line.
    const std::string no_device = "DOORPC_COM1=/nonexistent/tty";
    std::string minutes_handed_over;
    {
        DoorRun door(dir, {.env = {no_device}, .caller_on_pty = false});
        ASSERT_TRUE(door.wait_caller("Press a key", start_ms)) << door.caller().text() << door.console().text();
        door.caller_types(" ");
        ASSERT_TRUE(door.wait_caller("(P) Example plug-in")) << door.caller().text();
        door.caller_types("p");
        ASSERT_EQ(door.wait_exit(start_ms), 0);
        ASSERT_TRUE(dir.exists("out.bat"));
        const std::string record = dir.read("out.inf");
        const std::size_t third = record.find("\r\n", record.find("\r\n") + 2) + 2;
        minutes_handed_over = record.substr(third, record.find("\r\n", third) - third);
    }
    // The new socket reaches the door as descriptor 5; descriptor 3 is closed.
    dir.write("DOOR32.SYS", door32_sys("2", "5", 20));
    DoorRun door(dir, {.args = {"-c", "exec \"$DOOR\" 5<&3 3<&-"},
                       .env = {no_device, std::string("DOOR=") + VISTREL_BINARY},
                       .caller_on_pty = false,
                       .binary = "/bin/sh"});
    Terminal& caller = door.caller();
    ASSERT_TRUE(door.wait_until([&] { return door.console().drew("Returning from plugin"); }, start_ms))
        << door.console().raw();
    const std::string prompt = "[Time Left: " + minutes_handed_over + " min.] Command:";
    ASSERT_TRUE(door.wait_caller(prompt, start_ms)) << caller.text() << door.console().text();
    EXPECT_EQ(caller.raw().substr(0, 6), "\xFF\xFB\x01\xFF\xFB\x03"); // comm type 2: the door speaks telnet
    EXPECT_EQ(caller.raw().find("Press a key"), std::string::npos) << "title screen shown again";
    EXPECT_TRUE(door.wait_console("MASON GREEN")) << door.console().text();
    EXPECT_FALSE(dir.exists("out.inf"));
    EXPECT_FALSE(dir.exists("out.bat"));
    door.caller_types("q");
    EXPECT_TRUE(door.wait_caller("Bye!"));
    EXPECT_EQ(door.wait_exit(), 0);
}

// ENiGMA½ cannot share its socket: its abracadabra module writes DOOR32.SYS
// with comm type 2 and handle -1, gives the door only the environment of
// its door entry, and either listens on a port for the door to connect to
// (io: socket) or is the door's standard input and output (io: stdio, a
// pty here).  The demo's wrapper sets the line; the test is the host,
// which passes the caller's keys without telnet and turns every LF the
// door sends into CR LF.
struct EnigmaForm {
    const char* name;
    bool socket;
};

void PrintTo(const EnigmaForm& form, std::ostream* out) { *out << form.name; }

class EnigmaHost : public ::testing::TestWithParam<EnigmaForm> {};

// The door directory of an ENiGMA½ door entry: the wrapper beside the
// door, DOOR32.SYS in the host's {dropFileDir}.
void enigma_door_dir(DoorDir& dir)
{
    door_dir(dir, "BBSTYPE DOOR32\r\nNORIP\r\n");
    std::filesystem::create_symlink(VISTREL_BINARY, dir.path() + "/vistrel");
    dir.write("node1/DOOR32.SYS", door32_sys("2", "-1"));
}

// The host running the door entry's command for node 1, with the door's
// environment set to what the entry gives it (env -i: nothing else) and
// further arguments after the entry's own.
DoorRun::Options enigma_start(const DoorDir& dir, const EnigmaForm& form, int host_port,
                              const std::vector<std::string>& env = {}, const std::string& more_args = "")
{
    const std::string wrapper = dir.path() + "/enigma-door.sh";
    std::string command = "/usr/bin/env -i";
    for (const std::string& setting : env)
        command += " " + setting;
    command += " " + wrapper + " 1 " + dir.path() + "/node1";
    if (form.socket)
        command += " " + std::to_string(host_port);
    command += more_args;
    return {.args = form.socket ? std::vector<std::string> {"-c", command}
                                : std::vector<std::string> {"TCP:127.0.0.1:" + std::to_string(host_port),
                                                            "EXEC:" + command + ",pty"},
            .console = false,
            .caller = false,
            .binary = form.socket ? "/bin/sh" : "/usr/bin/socat"};
}

TEST_P(EnigmaHost, WrapperStartsTheDoorOnTheHostsLine)
{
    DoorDir dir;
    enigma_door_dir(dir);
    HostPort host;
    ASSERT_NE(host.port, 0);
    DoorRun door(dir, enigma_start(dir, GetParam(), host.port));
    int socket = host.accept_door(start_ms);
    ASSERT_GE(socket, 0) << door.standard_error();
    RewritingHost caller(socket);
    ASSERT_TRUE(caller.wait_for("Press a key", start_ms)) << caller.screen.text() << door.standard_error();
    caller.send(" ");
    ASSERT_TRUE(caller.wait_for("Command:", 5000)) << caller.screen.text();
    EXPECT_EQ(caller.screen.row(1).find(version_utf8 + " - Main Menu"), 0u) << caller.screen.text();
    // No telnet from the door: no option offers, and FFh would go out once.
    EXPECT_EQ(caller.from_door.find("\xFF\xFB"), std::string::npos);
    EXPECT_EQ(caller.from_door.find("\xFF\xFD"), std::string::npos);
    caller.send("q");
    ASSERT_TRUE(caller.wait_closed(5000)) << caller.screen.text();
    EXPECT_EQ(caller.screen.row(1), "Bye!") << caller.screen.text();
    EXPECT_EQ(door.wait_exit(5000), 0) << door.standard_error();
}

// A second door entry for UTF-8 callers: the wrapper passes /MU8 on, and
// the door reads DOORU8.CTL, which says UTF8.
TEST_P(EnigmaHost, WrapperPassesTheEntrysFurtherSwitchesOn)
{
    DoorDir dir;
    enigma_door_dir(dir);
    dir.write("DOORU8.CTL", "BBSTYPE DOOR32\r\nNORIP\r\nUTF8\r\n");
    HostPort host;
    ASSERT_NE(host.port, 0);
    DoorRun door(dir, enigma_start(dir, GetParam(), host.port, {}, " /MU8"));
    int socket = host.accept_door(start_ms);
    ASSERT_GE(socket, 0) << door.standard_error();
    RewritingHost caller(socket);
    ASSERT_TRUE(caller.wait_for("Press a key", start_ms)) << caller.screen.text() << door.standard_error();
    EXPECT_NE(caller.from_door.find(version_utf8), std::string::npos) << "the version line in UTF-8";
    caller.send(" q");
    ASSERT_TRUE(caller.wait_closed(5000)) << caller.screen.text();
    EXPECT_EQ(door.wait_exit(5000), 0) << door.standard_error();
}

INSTANTIATE_TEST_SUITE_P(Io, EnigmaHost, ::testing::Values(EnigmaForm {"Socket", true}, EnigmaForm {"Stdio", false}),
                         [](const ::testing::TestParamInfo<EnigmaForm>& form) { return std::string(form.param.name); });

// ENiGMA½ with io: stdio can lose a caller's hang-up: the pty stays open
// and nothing more arrives.  INACTIVITY 1 ends the door at the menu and at
// a line prompt alike: the warning halfway, then a line end, and the log
// says why.  The clock runs 20 times as fast: the warning comes 1.5 s
// after the prompt, the end 3 s after it.
TEST(EnigmaStdioHost, InactivityEndsACallerWhoseHangUpNeverArrives)
{
    const struct {
        const char* name;
        std::string keys; // from the title screen
        std::string prompt;
    } prompts[] = {{"the main menu", " ", "Command:"}, {"a line prompt", " g", "page to visit"}};
    for (const auto& at : prompts) {
        SCOPED_TRACE(at.name);
        DoorDir dir;
        enigma_door_dir(dir);
        dir.write("DOOR.CTL", "BBSTYPE DOOR32\r\nNORIP\r\nINACTIVITY 1\r\n");
        HostPort host;
        ASSERT_NE(host.port, 0);
        DoorRun door(dir, enigma_start(dir, {"Stdio", false}, host.port, fast_clock_env(20)));
        int socket = host.accept_door(start_ms);
        ASSERT_GE(socket, 0) << door.standard_error();
        RewritingHost caller(socket);
        ASSERT_TRUE(caller.wait_for("Press a key", start_ms)) << caller.screen.text() << door.standard_error();
        caller.send(at.keys);
        ASSERT_TRUE(caller.wait_for(at.prompt, 5000)) << caller.screen.text();
        const std::size_t mark = caller.from_door.size();
        const std::string warning =
            "WARNING: Inactivity timeout in 30 seconds, press a key now to remain online.";
        ASSERT_TRUE(caller.wait_for(warning, 10000)) << caller.screen.text();
        EXPECT_EQ(door.wait_exit(10000), 0);
        caller.wait_closed(1000);
        EXPECT_EQ(caller.from_door.substr(mark), "\r\n" + warning + "\r\n\r\n\x1B[0m"); // the colours reset as the line goes back
        const std::vector<std::string> log = log_lines(dir.path() + "/vistrel.log");
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "node=1 end reason=inactivity code=0");
    }
}

// Synchronet-style hosts: the door's standard input and output are the
// caller's pty, and the host's hang-up is SIGHUP.
TEST(StdioHost, CallerOnThePtyAndHangUpEndsInOrder)
{
    DoorDir dir;
    door_dir(dir, "BBSTYPE DOORSYS\r\n");
    dir.write("DOOR.SYS", door_sys_file("John Doe", 45));
    DoorRun door(dir, {.console = false, .caller_on_stdio = true});
    ASSERT_TRUE(door.wait_caller("Press a key", start_ms)) << door.caller().text();
    door.caller_types(" ");
    ASSERT_TRUE(door.wait_caller("Command:")) << door.caller().text();
    // No local screen on the caller's terminal: the start-up lines stay on
    // the local screen, which only the dump shows.
    EXPECT_EQ(door.caller().text().find("Opening \"DOOR.SYS\"."), std::string::npos) << door.caller().text();
    door.hang_up();
    EXPECT_EQ(door.wait_exit(3000), 0);
    EXPECT_NE(door.screen_dump().find("JOHN DOE"), std::string::npos) << door.screen_dump(); // the status line
}

TEST(StdioHost, SysopConsoleOnItsOwnTerminal)
{
    DoorDir dir;
    door_dir(dir, "BBSTYPE DOORSYS\r\n");
    dir.write("DOOR.SYS", door_sys_file("John Doe", 45));
    DoorRun door(dir, {.caller_on_stdio = true});
    ASSERT_TRUE(door.wait_caller("Press a key", start_ms)) << door.caller().text();
    EXPECT_TRUE(door.wait_console("JOHN DOE")) << door.console().text();
    door.signal(SIGHUP);
    EXPECT_EQ(door.wait_exit(3000), 0);
}

// A serial port with a modem: the BBS names the port in DOOR.SYS and the
// door's COM1 is the device (a pty plays the modem line here).
TEST(SerialHost, DeviceWithLockedRateAndUtf8Caller)
{
    DoorDir dir;
    door_dir(dir, "BBSTYPE DOORSYS\r\nLOCKBAUD 115200\r\nUTF8\r\n");
    dir.write("DOOR.SYS", door_sys_file("John Doe", 45));
    DoorRun door(dir, {});
    ASSERT_TRUE(door.wait_caller_bytes(1, start_ms));
    ASSERT_TRUE(door.wait_until([&] { return door.caller().raw().find(version_utf8) != std::string::npos; }, start_ms))
        << door.caller().raw();
    EXPECT_EQ(door.caller().raw().find("\xE1"), std::string::npos); // no CP437 byte on a UTF-8 line
    termios line = door.caller_line_settings();
    EXPECT_EQ(cfgetospeed(&line), B115200);
    door.caller_types(" ");
    ASSERT_TRUE(door.wait_until([&] { return door.caller().raw().find("Command:") != std::string::npos; }));
    door.caller_types("q");
    EXPECT_EQ(door.wait_exit(3000), 0);
    EXPECT_EQ(door.caller_line_settings().c_cflag & HUPCL, 0u); // the modem keeps the call for the BBS
}

// socat puts the door on a TCP port: a telnet client connects and the door
// speaks telnet on its standard input and output (a socket, or a pty when
// socat is asked for one).
class SocatHost : public ::testing::TestWithParam<const char*> {};

TEST_P(SocatHost, TelnetClientOnATcpPortWithUtf8)
{
    DoorDir dir;
    door_dir(dir, "BBSTYPE DOORSYS\r\nUTF8\r\n");
    dir.write("DOOR.SYS", recipe_door_sys);
    const int port = free_port();
    DoorRun door(dir, {.args = {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", std::string("EXEC:" VISTREL_BINARY) + GetParam()},
                       .env = {"DOORPC_COM1=stdio,telnet"},
                       .console = false,
                       .caller = false,
                       .binary = "/usr/bin/socat"});
    int socket = connect_when_listening(port, start_ms);
    ASSERT_GE(socket, 0);
    TelnetClient client(socket);
    ASSERT_TRUE(client.wait_for("Press a key", start_ms)) << client.screen.text();
    EXPECT_EQ(client.negotiation.substr(0, 6), "\xFF\xFB\x01\xFF\xFB\x03");
    EXPECT_NE(client.screen.text().find(version_utf8), std::string::npos) << client.screen.text();
    EXPECT_EQ(client.data.find("Opening \"DOOR.SYS\"."), std::string::npos); // no local screen on the line
    // The client agrees to everything offered and sends its keys in UTF-8.
    client.send("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00\xFF\xFB\x03"s + " ");
    ASSERT_TRUE(client.wait_for("Command:", 5000)) << client.screen.text();
    EXPECT_NE(client.screen.text().find("[Time Left: 60 min.] Command:"), std::string::npos) << client.screen.text();
    client.send("q");
    EXPECT_EQ(door.wait_exit(5000), 0);
    // Echo, suppress-go-ahead and binary both ways, each asked once: the
    // client's answers were taken as answers, not as new requests.
    EXPECT_EQ(client.negotiation, "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x03"s);
}

INSTANTIATE_TEST_SUITE_P(Streams, SocatHost, ::testing::Values("", ",pty,raw,echo=0"),
                         [](const ::testing::TestParamInfo<const char*>& stream) { return std::string(*stream.param ? "Pty" : "Socket"); });

// A host without a console terminal (a service, a stdio host, </dev/null):
// every report of why the door stopped is on its standard error too.
namespace {

struct StopReport {
    const char* name;
    std::string control_file; // empty: none at all
    void (*prepare)(const DoorDir& dir);
    std::vector<std::string> env;
    int exit_code;
    std::string standard_error;
};

void PrintTo(const StopReport& stop, std::ostream* out) { *out << stop.name; }

const std::string caller_door = "BBSTYPE DOORSYS\r\n";

} // namespace

class HostLog : public ::testing::TestWithParam<StopReport> {};

TEST_P(HostLog, StopReportIsOnStandardError)
{
    const StopReport& c = GetParam();
    DoorDir dir;
    if (!c.control_file.empty()) {
        door_dir(dir, c.control_file);
        dir.write("DOOR.SYS", door_sys_file("John Doe", 45));
    }
    if (c.prepare)
        c.prepare(dir);
    DoorRun door(dir, {.env = c.env, .console = false});
    EXPECT_EQ(door.wait_exit(start_ms), c.exit_code) << door.screen_dump();
    EXPECT_EQ(door.standard_error(), c.standard_error) << door.screen_dump();
}

INSTANTIATE_TEST_SUITE_P(
    Stops, HostLog,
    ::testing::Values(
        StopReport {"ControlFileMissing", "", nullptr, {}, 1, "ERROR: Configuration file, DOOR.CTL, is missing!\n"},
        StopReport {"DropFileMissing", caller_door,
                    [](const DoorDir& dir) { std::remove((dir.path() + "/DOOR.SYS").c_str()); }, {}, 0,
                    "ERROR: Cannot load DOOR.SYS\n"},
        StopReport {"NoFossilDriver", caller_door + "FOSSIL\r\n", nullptr, {"DOORPC_INT14=none"}, 0,
                    "Fossil was not initialized properly! You should change to INTERNAL\ncommunications routines.\n"},
        StopReport {"PortThatCannotBeOpened", caller_door + "PORT1 3F8 16\r\n", nullptr, {}, 0,
                    "ERROR: COM1 could not be opened\n"},
        StopReport {"ConfigDatMissing", caller_door,
                    [](const DoorDir& dir) { std::remove((dir.path() + "/config.dat").c_str()); }, {}, 0,
                    "** ERROR **\nFile CONFIG.DAT is damaged or missing.\nPlease run setup.... Aborting!\n"},
        StopReport {"UserDatCannotBeOpened", caller_door,
                    [](const DoorDir& dir) {
                        std::remove((dir.path() + "/user.dat").c_str());
                        mkdir((dir.path() + "/user.dat").c_str(), 0755);
                    },
                    {}, 5, "Runtime error 005: File access denied\n"}),
    [](const ::testing::TestParamInfo<StopReport>& stop) { return std::string(stop.param.name); });

// A stdio host whose socket is also the door's standard error: the report
// would reach the caller, so it stays on the local screen; with standard
// error elsewhere the host's log has it.
TEST(HostLogOnTheLine, StandardErrorOnTheCallersLineGetsNoReport)
{
    for (bool error_on_line : {true, false}) {
        SCOPED_TRACE(error_on_line ? "standard error on the line" : "standard error to the host's log");
        DoorDir dir;
        const int port = free_port();
        DoorRun door(dir, {.args = {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                                    std::string("EXEC:" VISTREL_BINARY) + (error_on_line ? ",stderr" : "")},
                           .env = {"DOORPC_COM1=stdio"},
                           .console = false,
                           .caller = false,
                           .binary = "/usr/bin/socat"});
        int socket = connect_when_listening(port, start_ms);
        ASSERT_GE(socket, 0);
        std::string received;
        char buffer[4096];
        ssize_t n;
        while ((n = read(socket, buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
        close(socket);
        // socat ends with the door's code 1 when it sees the door end before
        // the socket close, else with 0: either way it ends.
        const int code = door.wait_exit(start_ms);
        EXPECT_TRUE(code == 1 || code == 0) << code;
        EXPECT_EQ(received.find("ERROR"), std::string::npos) << received;
        // socat's own complaint about the door's code follows on its log.
        const bool logged = door.standard_error().starts_with("ERROR: Configuration file, DOOR.CTL, is missing!\n");
        EXPECT_EQ(logged, !error_on_line) << door.standard_error();
    }
}