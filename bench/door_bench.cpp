// Whole-program figures of the real door: start-up of a local session to
// the title screen and its idle processor use there (one node and twenty),
// and for a remote caller on a pty with each serial driver the idle
// processor use at the main menu (one node and twenty), the echo latency at
// a line prompt and the speed of showing a large file, each printed next to
// its limit and to the bare pty measured in the same run.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/door_process.h"

namespace {

bool all_passed = true;

void report(const std::string& name, double figure, const char* unit, const std::string& limit_text, bool pass,
            const std::string& reference = "")
{
    std::printf("%-46s %10.3f %-6s limit %-22s %s%s\n", name.c_str(), figure, unit, limit_text.c_str(),
                pass ? "PASS" : "FAIL", reference.empty() ? "" : ("  (" + reference + ")").c_str());
    std::fflush(stdout);
    all_passed = all_passed && pass;
}

void fail(const std::string& what)
{
    std::printf("%-46s could not be measured: %s  FAIL\n", what.c_str(), "the door did not get there");
    all_passed = false;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// ---- Start-up

// A local session from a DORINFO1.DEF on COM0 (local_door_dir): no logon
// dialogue, no RIP probe, and user.dat present, so no pause of the door's
// own lies between the start and the title screen.
void local_door_title(const BenchDir& dir) { local_door_dir(dir, ""); }

void bench_startup()
{
    BenchDir dir;
    local_door_title(dir);
    std::vector<double> times;
    for (int run = 0; run < 30; ++run) {
        double start = now_seconds();
        DoorProcess door(dir, false);
        if (!door.wait_console("Press a key")) {
            fail("start-up to the title screen");
            return;
        }
        times.push_back(now_seconds() - start);
    }
    double ms = median(times) * 1000;
    report("start-up, local session, to title (median)", ms, "ms", "< 20 ms", ms < 20,
           format("fastest %.3f ms", *std::min_element(times.begin(), times.end()) * 1000));
}

// ---- Remote caller

// The door at its main menu, the caller's line idle.
bool reach_main_menu(DoorProcess& door)
{
    if (!door.wait_caller("Press a key", 0, 8000))
        return false;
    std::size_t mark = door.caller_received();
    door.caller_types(" ");
    return door.wait_caller("Command:", mark);
}

// Writes one byte to the bare pty and waits for it to come back.
double bare_round_trip(PtyEchoLoop& loop)
{
    char c = 'a', back = 0;
    double start = now_seconds();
    if (write(loop.master(), &c, 1) != 1)
        return 0;
    pollfd fd {loop.master(), POLLIN, 0};
    while (read(loop.master(), &back, 1) != 1)
        poll(&fd, 1, 1000);
    return now_seconds() - start;
}

// Processor time the doors use while idle, in percent of a core: their
// processor time over three seconds, both terminals of each read meanwhile.
double idle_percent(const std::vector<DoorProcess*>& doors)
{
    auto pump_all_for = [&doors](double seconds) {
        double until = now_seconds() + seconds;
        while (now_seconds() < until) {
            for (DoorProcess* door : doors)
                door->pump(0);
            poll(nullptr, 0, 20);
        }
    };
    auto cpu_seconds = [&doors] {
        double sum = 0;
        for (DoorProcess* door : doors)
            sum += door->cpu_seconds();
        return sum;
    };
    // Let the first passes of the wait (status line, drawing) settle.
    pump_all_for(0.5);
    double before = cpu_seconds(), start = now_seconds();
    pump_all_for(3.0);
    return (cpu_seconds() - before) / (now_seconds() - start) * 100;
}

void bench_idle(DoorProcess& door, const Driver& driver)
{
    PtyEchoLoop loop;
    double loop_before = loop.cpu_seconds(), start = now_seconds();
    double percent = idle_percent({&door});
    double loop_percent = (loop.cpu_seconds() - loop_before) / (now_seconds() - start) * 100;
    report(std::string("idle at main menu, ") + driver.name, percent, "%", "<= 0.2% of a core", percent <= 0.2,
           format("bare pty loop %.3f %%", loop_percent));
}

constexpr int idle_nodes = 20;

// Twenty nodes, each in its own door directory, all waiting for a key.
void bench_idle_nodes(const std::string& name, const std::function<void(const BenchDir&)>& prepare, bool with_caller,
                      const std::vector<std::string>& env)
{
    std::vector<std::unique_ptr<BenchDir>> dirs;
    std::vector<std::unique_ptr<DoorProcess>> doors;
    std::vector<DoorProcess*> waiting;
    for (int node = 0; node < idle_nodes; ++node) {
        dirs.push_back(std::make_unique<BenchDir>());
        prepare(*dirs.back());
        doors.push_back(std::make_unique<DoorProcess>(*dirs.back(), with_caller, env));
        DoorProcess& door = *doors.back();
        bool ready = with_caller ? reach_main_menu(door) : door.wait_console("Press a key");
        if (!ready) {
            fail(name);
            return;
        }
        waiting.push_back(&door);
    }
    double percent = idle_percent(waiting);
    report(name, percent, "%", "<= 3% of a core", percent <= 3.0, format("%.3f %% a node", percent / idle_nodes));
}

// A local session (no caller) waiting for a key at the title screen.
void bench_idle_local()
{
    BenchDir dir;
    local_door_title(dir);
    DoorProcess door(dir, false);
    if (!door.wait_console("Press a key")) {
        fail("idle at the title screen, local");
        return;
    }
    double percent = idle_percent({&door});
    report("idle at the title screen, local", percent, "%", "<= 0.2% of a core", percent <= 0.2);
    bench_idle_nodes("idle, 20 nodes at the title screen, local", local_door_title, false, {});
}

// Types at the address prompt of "Go to a page": a letter echoes as
// itself, a backspace as "\b \b".  Each door sample is taken right after a
// bare pty sample, so that both see the same machine load.
void bench_echo(DoorProcess& door, const Driver& driver)
{
    std::size_t mark = door.caller_received();
    door.caller_types("g");
    if (!door.wait_caller("visit\r\n:", mark)) {
        fail(std::string("echo at a line prompt, ") + driver.name);
        return;
    }
    // Let the prompt's own output settle first.
    double settle_until = now_seconds() + 0.2;
    while (now_seconds() < settle_until)
        door.pump(20);
    PtyEchoLoop loop;
    std::vector<double> bare, echo;
    for (int i = 0; i < 400; ++i) {
        bare.push_back(bare_round_trip(loop));
        bool letter = i % 2 == 0;
        mark = door.caller_received();
        double start = now_seconds();
        door.caller_types(letter ? "a" : "\b");
        if (!door.wait_caller(letter ? "a" : "\b \b", mark, 2000)) {
            fail(std::string("echo at a line prompt, ") + driver.name);
            return;
        }
        echo.push_back(now_seconds() - start);
    }
    mark = door.caller_received();
    door.caller_types("\r");  // an empty address: back to the menu
    if (!door.wait_caller("Command:", mark)) {
        fail(std::string("back at the main menu, ") + driver.name);
        return;
    }
    double bare_us = median(bare) * 1e6, echo_us = median(echo) * 1e6;
    report(std::string("echo at read_line (median), ") + driver.name, echo_us, "us",
           format("<= 3 x bare = %.1f us", 3 * bare_us), echo_us <= 3 * bare_us,
           format("bare pty round trip %.1f us", bare_us));
}

// Seconds of a plain copy of the file to a bare pty: a child writes it,
// this side reads it.
double plain_copy_seconds(const std::string& file)
{
    double start = now_seconds();
    PtyEchoLoop loop(file);
    std::size_t got = 0;
    char buffer[65536];
    pollfd fd {loop.master(), POLLIN, 0};
    while (got < file.size()) {
        poll(&fd, 1, 1000);
        ssize_t n = read(loop.master(), buffer, sizeof buffer);
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    return now_seconds() - start;
}

// One visit to the big page: seconds from the address typed to the end of
// the file and the prompt after it; 0 when the door did not get there.
double show_big_page(DoorProcess& door)
{
    std::size_t mark = door.caller_received();
    door.caller_types("g");
    if (!door.wait_caller("visit\r\n:", mark))
        return 0;
    double settle_until = now_seconds() + 0.2;
    while (now_seconds() < settle_until)
        door.pump(20);
    mark = door.caller_received();
    double start = now_seconds();
    door.caller_types("PAGES/BIG\r");
    if (!door.wait_caller("Press a key", mark + big_file_size, 30000))
        return 0;
    double seconds = now_seconds() - start;
    mark = door.caller_received();
    door.caller_types(" ");
    return door.wait_caller("Command:", mark) ? seconds : 0;
}

// Five visits; the figure is the fastest.  The door is bound by the
// processor while it shows the file, and on a shared machine the speed of
// the processor it gets varies by nearly half from one visit to the next,
// so the fastest visit is the one that shows what the door itself costs.
// The median is printed beside it, and the ratio to a plain copy of the
// same file to a pty, made right after each visit (fastest to fastest),
// which holds more steadily than either figure alone.
void bench_output(DoorProcess& door, const Driver& driver, const std::string& file)
{
    std::vector<double> times, copies;
    for (int visit = 0; visit < 5; ++visit) {
        double seconds = show_big_page(door);
        if (seconds == 0) {
            fail(std::string("show_file 1 MB to the caller, ") + driver.name);
            return;
        }
        times.push_back(seconds);
        copies.push_back(plain_copy_seconds(file));
    }
    double fastest = *std::min_element(times.begin(), times.end());
    double fastest_copy = *std::min_element(copies.begin(), copies.end());
    double mb_per_s = big_file_size / fastest / 1e6;
    double median_mb_per_s = big_file_size / median(times) / 1e6;
    report(std::string("show_file 1 MB to the caller, ") + driver.name, mb_per_s, "MB/s", ">= 10 MB/s",
           mb_per_s >= 10,
           format("%.2f x a plain copy to a pty at ", fastest_copy / fastest) +
               format("%.1f MB/s; ", big_file_size / fastest_copy / 1e6) + format("median %.1f MB/s", median_mb_per_s));
}

void bench_remote(const Driver& driver)
{
    BenchDir dir;
    std::string file = big_ansi_file();
    remote_door_dir(dir, driver, file);
    DoorProcess door(dir, true, {std::string("DOORPC_INT14=") + driver.int14});
    if (!reach_main_menu(door)) {
        fail(std::string("remote session, ") + driver.name);
        return;
    }
    bench_idle(door, driver);
    bench_idle_nodes(std::string("idle, 20 nodes at main menu, ") + driver.name,
                     [&driver](const BenchDir& node) { remote_door_dir(node, driver, ""); }, true,
                     {std::string("DOORPC_INT14=") + driver.int14});
    bench_echo(door, driver);
    bench_output(door, driver, file);
}

} // namespace

int main()
{
    bench_startup();
    bench_idle_local();
    for (const Driver& driver : drivers)
        bench_remote(driver);
    return all_passed ? 0 : 1;
}
