// One run of the door binary under callgrind, for bench/instructions: a
// session on one serial path (uart, fossil, digi) or a local session
// (local) visits the page PAGES/BIG, whose index screen is the given number
// of bytes of real art (real_art_file), and quits.  Prints the instructions the whole
// run took.  The monotonic clock of the door moves on a fixed step at every
// reading (bench_clock.cpp), so that the count is the same on every run.
// With "slow" the caller reads slower than the door, at 250 KB/s of the
// door's own clock, on a socket (door_process.h's CallerPace).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/door_process.h"

namespace {

// Under callgrind the door runs some fifty times slower.
constexpr int timeout_ms = 900000;
// The slow caller: 250 bytes a millisecond, taken 4 KB at a time as a
// terminal program reads.
constexpr CallerPace slow_caller {250, 4096};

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
    std::fprintf(stderr, "usage: door_instructions uart|fossil|digi|local BYTES CALLGRIND_OUT [slow]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "slow") == 0))
        return usage();
    bool slow = argc == 5;
    std::string path = argv[1];
    std::size_t bytes = std::strtoul(argv[2], nullptr, 10);
    std::string out_file = argv[3];
    const Driver* driver = nullptr;
    for (const Driver& d : drivers)
        if (path == d.name)
            driver = &d;
    if (!driver && (path != "local" || slow))
        return usage();
    std::string page = real_art_file(bytes);

    BenchDir dir;
    std::vector<std::string> env = clocked_door_dir(dir, driver, page, BENCH_CLOCK_LIBRARY);
    std::vector<std::string> valgrind {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file};
    DoorProcess door(dir, driver != nullptr, env, valgrind, slow ? &slow_caller : nullptr);
    std::string error = visit_big_page_and_quit(door, driver != nullptr, bytes, timeout_ms);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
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
