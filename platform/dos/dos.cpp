// The input/output error exit, the environment, the clock and delays.
#include <cstdlib>
#include <ctime>

#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/host/host_wait.h"
#include "platform/host/program_end.h"
#include "platform/dos/screen.h"

std::string_view dos_error_text(int dos_error)
{
    switch (dos_error) {
    case dos_file_not_found: return "File not found";
    case dos_path_not_found: return "Path not found";
    case dos_too_many_files: return "Too many open files";
    case dos_access_denied: return "File access denied";
    case dos_read_error: return "Disk read error";
    case dos_write_error: return "Disk write error";
    case dos_file_not_open: return "File not open";
    case dos_not_open_for_input: return "File not open for input";
    case dos_not_open_for_output: return "File not open for output";
    default: return "Input/output error";
    }
}

void io_error_exit(int dos_error)
{
    std::string number = decimal_text(dos_error);
    if (number.size() < 3)
        number.insert(0, 3 - number.size(), '0');
    const std::string report = "Runtime error " + number + ": " + std::string(dos_error_text(dos_error));
    crt_write_line(report);
    console_report_line(report);
    program_exit(dos_error);
}

std::string dos_get_env(std::string_view name)
{
    std::string key(name);
    const char* value = std::getenv(key.c_str());
    // DOS keeps the names in upper case.
    if (!value)
        value = std::getenv(ascii_upper(key).c_str());
    if (value)
        return value;
    // DOS always names its command interpreter; here it is built in.
    if (ascii_iequal(name, "COMSPEC"))
        return "C:\\COMMAND.COM";
    return {};
}

constexpr long long ns_per_s = 1000000000;

long long dos_clock_host_ms_until_second(std::int32_t n)
{
    long long now = host_wall_ns();
    long long host_ns = (now / ns_per_s + n) * ns_per_s - now;
    constexpr long long ns_per_ms = 1000000;
    return (host_ns + ns_per_ms - 1) / ns_per_ms;
}

void dos_get_time(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second, std::uint16_t& hundredths)
{
    long long now = host_wall_ns();
    std::time_t seconds = static_cast<std::time_t>(now / ns_per_s);
    std::tm tm {};
    localtime_r(&seconds, &tm);
    hour = static_cast<std::uint16_t>(tm.tm_hour);
    minute = static_cast<std::uint16_t>(tm.tm_min);
    second = static_cast<std::uint16_t>(tm.tm_sec);
    hundredths = static_cast<std::uint16_t>(now % ns_per_s / 10000000);
}

void dos_delay(std::uint16_t ms)
{
    long long deadline = host_now_ms() + ms;
    // host_wait returns early when a device has bytes; it is served, and the
    // wait goes on for the rest of the time.
    long long left = ms;
    do {
        host_wait(static_cast<int>(left));
        left = deadline - host_now_ms();
    } while (left > 0);
}
