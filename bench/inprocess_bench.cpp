// In-process figures: show_file of a 100 KB ANSI screen to the local screen
// (through the ANSI interpreter and the screen model), and the user.dat
// scans of find_caller_account and the page-name uniqueness check over
// 100,000 records against reading the same file sequentially.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "page/data_files.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "platform/dos/screen.h"
#include "serial/screen/ansi.h"
#include "serial/serial_port.h"
#include "session/console.h"
#include "session/line_input.h"
#include "session/door_session.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t screen_file_size = 100 * 1024;
constexpr std::int32_t account_count = 100000;

// The benchmarks' files live in one temporary directory, the current
// directory while they run.
struct BenchFiles {
    fs::path dir;
    BenchFiles()
    {
        char name[] = "/tmp/vistrel-bench-XXXXXX";
        dir = mkdtemp(name);
        fs::current_path(dir);
    }
    ~BenchFiles()
    {
        fs::current_path("/");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void write_file(const std::string& name, const std::string& content)
{
    std::ofstream out(name, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// ANSI art as drawing programs save it: colour changes, cursor moves and
// block characters, 80 columns a line, no Ctrl-Z.
std::string ansi_screen_file()
{
    std::string file = "\x1b[0m\x1b[2J";
    for (int line = 0; file.size() < screen_file_size; ++line) {
        file += "\x1b[" + std::to_string(line % 25 + 1) + ";1H";
        for (int block = 0; block < 8; ++block) {
            file += "\x1b[" + std::to_string(block % 2) + ";" + std::to_string(30 + (line + block) % 8) + ";" +
                std::to_string(40 + block % 8) + "m";
            file += "\xDB\xDB\xB2\xB1\xB0 ";
            file += (block == 4) ? "\x1b[2C" : "Vistrel";
        }
        file += "\x1b[K\r\n";
    }
    file.resize(screen_file_size);
    return file;
}

void local_session()
{
    platform_reset();
    door_session = DoorSession{};
    serial_layer_start();
    ansi_reset();
    crt_window(1, 1, 80, 24);
    door_session.line.local_mode = true;
    // 120 minutes from now: a long display checks the time limit.
    door_session.caller.minutes_allowed = 120;
    std::uint16_t hundredths = 0;
    dos_get_time(door_session.time.start_hour, door_session.time.start_minute, door_session.time.start_second, hundredths);
}

void show_file_local(benchmark::State& state)
{
    BenchFiles files;
    write_file("ART.ANS", ansi_screen_file());
    local_session();
    for (auto _ : state)
        show_file("ART.ANS");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * screen_file_size);
}

// The same file written to the local screen as plain text, without the
// file display and the ANSI interpreter: what show_file_local is held against.
void plain_copy_local(benchmark::State& state)
{
    std::string file = ansi_screen_file();
    local_session();
    for (auto _ : state)
        crt_write(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * screen_file_size);
}

// user.dat with the defaults record and account_count accounts, none of
// which the scans below find, so that each reads the whole file.
void write_user_dat()
{
    std::string file;
    file.reserve(static_cast<std::size_t>(account_count + 1) * user_record_size);
    UserRecord record;
    record.max_space_kb = 256;
    for (std::int32_t n = 0; n <= account_count; ++n) {
        if (n > 0) {
            record.caller_name = "CALLER NUMBER " + std::to_string(n);
            record.page_name = "page" + std::to_string(n);
            record.page_root = "PAGES";
            record.theme1 = "A theme line of forty characters, nearly";
            record.date_text = "00/00/00";
            record.account_flag = whole_name_flag;
        }
        UserRecordBytes bytes = encode_user_record(record);
        file.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    write_file("user.dat", file);
}

void read_user_dat_sequentially(benchmark::State& state)
{
    BenchFiles files;
    write_user_dat();
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        int fd = ::open("user.dat", O_RDONLY);
        std::size_t total = 0;
        ssize_t n;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            total += static_cast<std::size_t>(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
}

void find_caller_account_missing(benchmark::State& state)
{
    BenchFiles files;
    write_user_dat();
    local_session();
    for (auto _ : state)
        if (find_caller_account("Nobody Here", "NOBODY HERE").has_account)
            state.SkipWithError("found an account that is not there");
}

void page_name_taken_missing(benchmark::State& state)
{
    BenchFiles files;
    write_user_dat();
    local_session();
    for (auto _ : state)
        if (page_name_taken("NOSUCHPAGE"))
            state.SkipWithError("found a page name that is not there");
}

BENCHMARK(show_file_local)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_copy_local)->Unit(benchmark::kMillisecond);
BENCHMARK(read_user_dat_sequentially)->Unit(benchmark::kMillisecond);
BENCHMARK(find_caller_account_missing)->Unit(benchmark::kMillisecond);
BENCHMARK(page_name_taken_missing)->Unit(benchmark::kMillisecond);

// Keeps every run's result for the verdicts printed after the table.
class CaptureReporter : public benchmark::ConsoleReporter {
public:
    CaptureReporter() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, Run> runs;
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports)
            runs[run.benchmark_name()] = run;
        ConsoleReporter::ReportRuns(reports);
    }
};

bool verdict(const std::string& name, double figure, const char* unit, const std::string& limit, bool pass,
             const std::string& reference = "")
{
    std::printf("%-46s %10.3f %-6s limit %-22s %s%s\n", name.c_str(), figure, unit, limit.c_str(),
                pass ? "PASS" : "FAIL", reference.empty() ? "" : ("  (" + reference + ")").c_str());
    return pass;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CaptureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& runs = reporter.runs;
    for (const char* name : {"show_file_local", "plain_copy_local", "read_user_dat_sequentially", "find_caller_account_missing",
                             "page_name_taken_missing"})
        if (runs.find(name) == runs.end() || runs[name].error_occurred) {
            std::printf("%-46s did not run  FAIL\n", name);
            return 1;
        }
    bool pass = true;
    double mb_per_s = runs["show_file_local"].counters["bytes_per_second"] / 1e6;
    double copy_mb_per_s = runs["plain_copy_local"].counters["bytes_per_second"] / 1e6;
    char reference[96];
    std::snprintf(reference, sizeof reference, "%.2f x a plain copy to the local screen at %.1f MB/s",
                  mb_per_s / copy_mb_per_s, copy_mb_per_s);
    pass &= verdict("show_file 100 KB ANSI, local screen", mb_per_s, "MB/s", ">= 10 MB/s", mb_per_s >= 10, reference);
    double read_ms = runs["read_user_dat_sequentially"].GetAdjustedRealTime();
    for (const char* name : {"find_caller_account_missing", "page_name_taken_missing"}) {
        double ratio = runs[name].GetAdjustedRealTime() / read_ms;
        char limit[64];
        std::snprintf(limit, sizeof limit, "<= 2 x read (%.2f ms)", read_ms);
        pass &= verdict(std::string(name) + ", 100,000 records", ratio, "x read", limit, ratio <= 2);
    }
    benchmark::Shutdown();
    return pass ? 0 : 1;
}
