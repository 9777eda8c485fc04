// The virtual PC's settings read from the environment, each value checked.
#include "platform/host/settings.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/host/tcp.h"
#include "platform/host/text.h"

namespace {

PlatformSettings settings;

struct Setting {
    std::string name;
    std::string value;
    bool given = false;
};

Setting read(std::string name)
{
    Setting s;
    const char* value = std::getenv(name.c_str());
    s.given = value != nullptr;
    s.value = value ? value : "";
    s.name = std::move(name);
    return s;
}

// Notes the first unusable value.
void refuse(const Setting& s, std::string_view why)
{
    if (settings.problem.empty())
        settings.problem = s.name + "=" + s.value + ": " + std::string(why);
}

} // namespace

std::string host_error_text(int error)
{
    std::string text = std::strerror(error);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

namespace {

bool is_digits(std::string_view text, std::size_t max)
{
    return !text.empty() && text.size() <= max && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The wire settings that wire.h opens: why this one cannot work, or empty.
std::string com_problem(std::string_view value)
{
    std::string_view stream = value;
    std::string_view option;
    if (std::size_t comma = value.find(','); comma != std::string_view::npos) {
        stream = value.substr(0, comma);
        option = value.substr(comma + 1);
        if (option != "telnet")
            return "unknown option " + std::string(option) + " (the one option is telnet)";
    }
    const bool is_stream = stream == "stdio" || stream.starts_with("fd:") || stream.starts_with("tcp:");
    if (!option.empty() && !is_stream)
        return "telnet is for fd:N, stdio and tcp:HOST:PORT";
    if (stream.starts_with("fd:") && !is_digits(stream.substr(3), 9))
        return "not a descriptor number";
    std::string host;
    std::string port;
    if (stream.starts_with("tcp:") && !split_host_port(stream.substr(4), host, port))
        return "not HOST:PORT";
    if (is_stream || stream.empty() || stream == "none" || stream.find('/') != std::string_view::npos)
        return {};
    return "unknown line (a device path, fd:N, stdio, tcp:HOST:PORT or none)";
}

// Why a path that must exist (as a directory when asked) cannot be used.
std::string path_problem(const std::string& path, bool directory)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return host_error_text(errno);
    if (directory && !S_ISDIR(status.st_mode))
        return "not a directory";
    return {};
}

void read_coms()
{
    for (std::size_t i = 0; i < 4; ++i) {
        Setting s = read("DOORPC_COM" + std::to_string(i + 1));
        settings.com_given[i] = s.given;
        settings.com[i] = s.given ? s.value : "/dev/ttyS" + std::to_string(i);
        if (std::string why = com_problem(s.value); !why.empty())
            refuse(s, why);
    }
}

// A setting that names one of a few kinds, in any letter case; not set, it
// leaves the kind as it is.
template <typename Kind, std::size_t N>
void read_kind(const char* name, const std::pair<std::string_view, Kind> (&kinds)[N], Kind& kind, std::string_view why)
{
    Setting s = read(name);
    if (s.value.empty())
        return;
    for (const auto& [word, named] : kinds)
        if (ascii_iequal(s.value, word)) {
            kind = named;
            return;
        }
    refuse(s, why);
}

void read_int14()
{
    constexpr std::pair<std::string_view, Int14Driver> drivers[] = {
        {"fossil", Int14Driver::fossil}, {"digi", Int14Driver::digi}, {"none", Int14Driver::none}};
    read_kind("DOORPC_INT14", drivers, settings.int14, "unknown driver (fossil, digi or none)");
}

void read_multitasker()
{
    constexpr std::pair<std::string_view, Multitasker> kinds[] = {{"none", Multitasker::none},
                                                                  {"desqview", Multitasker::desqview},
                                                                  {"windows", Multitasker::windows},
                                                                  {"os2", Multitasker::os2},
                                                                  {"nt", Multitasker::nt}};
    read_kind("DOORPC_MULTITASKER", kinds, settings.multitasker,
              "unknown multitasker (none, desqview, windows, os2 or nt)");
}

// "6.22", "5.0", "7": "6.2" is 6.20, as DOS counts hundredths.
void read_dos_version()
{
    Setting s = read("DOORPC_DOS_VERSION");
    if (s.value.empty())
        return;
    std::string_view text = s.value;
    std::size_t dot = text.find('.');
    std::string_view major = text.substr(0, dot);
    std::string_view minor = dot == std::string_view::npos ? std::string_view("0") : text.substr(dot + 1);
    if (!is_digits(major, 2) || !is_digits(minor, 2) || parse_number(major) < 2) {
        refuse(s, "not a DOS version (such as 6.22)");
        return;
    }
    settings.dos_major = static_cast<std::uint8_t>(parse_number(major));
    settings.dos_minor = static_cast<std::uint8_t>(parse_number(minor) * (minor.size() == 1 ? 10 : 1));
}

void read_paths()
{
    Setting console = read("DOORPC_CONSOLE");
    settings.console = console.value;
    if (!console.value.empty() && console.value != "none")
        if (std::string why = path_problem(console.value, false); !why.empty())
            refuse(console, why);
    for (std::size_t i = 0; i < 26; ++i) {
        Setting drive = read("DOORPC_DRIVE_" + std::string(1, static_cast<char>('A' + i)));
        std::string root = drive.value.empty() && i == 2 ? "/" : drive.value;
        if (!drive.value.empty())
            if (std::string why = path_problem(drive.value, true); !why.empty())
                refuse(drive, why);
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        settings.drives[i] = root;
    }
    Setting dump = read("DOORPC_SCREEN_DUMP");
    settings.screen_dump = dump.value;
    if (std::size_t slash = dump.value.rfind('/'); slash != std::string::npos && slash > 0)
        if (std::string why = path_problem(dump.value.substr(0, slash), true); !why.empty())
            refuse(dump, "its directory: " + why);
}

} // namespace

const PlatformSettings& platform_settings() { return settings; }

void platform_read_settings()
{
    settings = PlatformSettings{};
    read_coms();
    read_paths();
    read_int14();
    settings.fossil_id = read("DOORPC_FOSSIL_ID").value;
    read_dos_version();
    read_multitasker();
}
