// One run of the door binary under callgrind, for bench/instructions: a
// session on one serial path (uart, fossil, digi) or a local session
// (local) visits the page PAGES/BIG, whose index screen is the given number
// of bytes of the big page, and quits.  Prints the instructions the whole
// run took.  The monotonic clock of the door moves on a fixed step at every
// reading (bench_clock.cpp), so that the count is the same on every run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/door_process.h"

namespace {

// Under callgrind the door runs some fifty times slower.
constexpr int start_timeout_ms = 120000;
constexpr int visit_timeout_ms = 900000;

// The "totals:" (or "summary:") line of a callgrind output file; -1 when
// there is none.
long long callgrind_total(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    long long total = -1;
    while (std::getline(in, line))
        if (line.rfind("totals: ", 0) == 0 || (total < 0 && line.rfind("summary: ", 0) == 0))
            total = std::atoll(line.c_str() + line.find(' ') + 1);
    return total;
}

int usage()
{
    std::fprintf(stderr, "usage: door_instructions uart|fossil|digi|local BYTES CALLGRIND_OUT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return usage();
    std::string path = argv[1];
    std::size_t bytes = std::strtoul(argv[2], nullptr, 10);
    std::string out_file = argv[3];
    const Driver* driver = nullptr;
    for (const Driver& d : drivers)
        if (path == d.name)
            driver = &d;
    if (!driver && path != "local")
        return usage();
    std::string page = big_ansi_file();
    page.resize(std::min(bytes, page.size()));

    BenchDir dir;
    std::vector<std::string> env {"LD_PRELOAD=" BENCH_CLOCK_LIBRARY};
    if (driver) {
        remote_door_dir(dir, *driver, page);
        env.push_back(std::string("DOORPC_INT14=") + driver->int14);
    } else {
        local_door_dir(dir, page);
    }
    std::vector<std::string> valgrind {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file};
    DoorProcess door(dir, driver != nullptr, env, valgrind);
    auto wait = [&](std::string_view text, std::size_t mark, int timeout_ms) {
        return driver ? door.wait_caller(text, mark, timeout_ms) : door.wait_console(text, mark, timeout_ms);
    };
    auto seen = [&] { return driver ? door.caller_received() : door.console_received(); };
    auto type = [&](std::string_view keys) { driver ? door.caller_types(keys) : door.console_types(keys); };

    // The keys of the title, the main menu and the address prompt typed at
    // once, so that the door does not wait for each of them.
    if (!wait("Press a key", 0, start_timeout_ms)) {
        std::fprintf(stderr, "%s: the door did not show its title\n", path.c_str());
        return 1;
    }
    std::size_t mark = seen();
    type(" gPAGES/BIG\r");
    if (!wait("Press a key", mark + (driver ? bytes : 0), visit_timeout_ms)) {
        std::fprintf(stderr, "%s: the page was not shown\n", path.c_str());
        return 1;
    }
    type(" q");
    if (!door.wait_exit(start_timeout_ms)) {
        std::fprintf(stderr, "%s: the door did not quit\n", path.c_str());
        return 1;
    }
    long long total = callgrind_total(out_file);
    if (total < 0) {
        std::fprintf(stderr, "%s: no instruction count in %s\n", path.c_str(), out_file.c_str());
        return 1;
    }
    std::printf("%lld\n", total);
    return 0;
}
