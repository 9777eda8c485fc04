// The training run of the profile-guided build: the door built with
// profile counters runs a visit of its own once on each serial path and
// once in a local session (a page's script and menu, the address typed and
// echoed, the demo's art, a large page of coloured lines; never the page
// bench/instructions measures), and quits; the counters it
// leaves at exit guide the optimised build of the door as shipped.  Its
// monotonic clock moves on a fixed step (bench_clock.cpp), so that the
// counters, and the build they guide, come out the same on every run.
#include <cstdio>
#include <string>

#include "bench/door_process.h"

namespace {

constexpr int timeout_ms = 60000;
// Enough of the page for the counters to show where a visit's time goes.
constexpr std::size_t training_page_bytes = 256 * 1024;

bool train(const Driver* driver, const std::string& page)
{
    BenchDir dir;
    // The clock of bench/instructions: the same counts on every run.
    std::vector<std::string> env = clocked_door_dir(dir, driver, page, BENCH_CLOCK_LIBRARY);
    DoorProcess door(dir, driver != nullptr, env);
    std::string error = training_visit_and_quit(door, driver != nullptr, page.size(), timeout_ms);
    if (!error.empty())
        std::fprintf(stderr, "profile training, %s: %s\n", driver ? driver->name : "local", error.c_str());
    return error.empty();
}

} // namespace

int main()
{
    std::string page = big_ansi_file();
    page.resize(training_page_bytes);
    bool trained = true;
    for (const Driver& driver : drivers)
        trained = train(&driver, page) && trained;
    trained = train(nullptr, page) && trained;
    return trained ? 0 : 1;
}
