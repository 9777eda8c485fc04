// Directory search with DOS patterns and attributes, and device names.
#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"

namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// * matches any run of characters, ? any one character or, as in DOS, none
// at the end of the name or before a dot.  Memoised over (pattern, name)
// positions, so no pattern takes more than their product in steps.
class Matcher {
public:
    Matcher(std::string_view pattern, std::string_view name)
        : p_(pattern), n_(name), memo_((pattern.size() + 1) * (name.size() + 1), unknown) {}

    bool match(std::size_t i, std::size_t j)
    {
        char& m = memo_[i * (n_.size() + 1) + j];
        if (m == unknown)
            m = compute(i, j) ? yes : no;
        return m == yes;
    }

private:
    static constexpr char unknown = 0, yes = 1, no = 2;

    bool compute(std::size_t i, std::size_t j)
    {
        if (i == p_.size())
            return j == n_.size();
        bool more = j < n_.size();
        switch (p_[i]) {
        case '*':
            return match(i + 1, j) || (more && match(i, j + 1));
        case '?':
            return (more && match(i + 1, j + 1)) || ((!more || n_[j] == '.') && match(i + 1, j));
        default:
            return more && fold(p_[i]) == fold(n_[j]) && match(i + 1, j + 1);
        }
    }

    std::string_view p_, n_;
    std::string memo_;
};

bool pattern_matches(std::string_view pattern, std::string_view name)
{
    if (Matcher(pattern, name).match(0, 0))
        return true;
    // A name without a dot has an empty extension, which "NAME.", "NAME.*"
    // and "NAME.???" match too.
    std::size_t dot = pattern.rfind('.');
    if (name.find('.') != std::string_view::npos || dot == std::string_view::npos
        || pattern.find_first_not_of("*?", dot + 1) != std::string_view::npos)
        return false;
    return Matcher(pattern.substr(0, dot), name).match(0, 0);
}

std::uint8_t attributes_of(const std::string& name, const struct stat& st)
{
    std::uint8_t attr = S_ISDIR(st.st_mode) ? attr_directory : attr_archive;
    if (name[0] == '.')
        attr |= attr_hidden;
    if ((st.st_mode & S_IWUSR) == 0)
        attr |= attr_read_only;
    return attr;
}

std::uint32_t dos_time_of(std::time_t t)
{
    std::tm tm {};
    localtime_r(&t, &tm);
    if (tm.tm_year < 80)
        return (1u << 21) | (1u << 16); // DOS dates start on 1 January 1980
    return static_cast<std::uint32_t>(tm.tm_year - 80) << 25 | static_cast<std::uint32_t>(tm.tm_mon + 1) << 21
        | static_cast<std::uint32_t>(tm.tm_mday) << 16 | static_cast<std::uint32_t>(tm.tm_hour) << 11
        | static_cast<std::uint32_t>(tm.tm_min) << 5 | static_cast<std::uint32_t>(tm.tm_sec / 2);
}

} // namespace

int find_first(std::string_view pattern, std::uint8_t attributes, SearchRec& rec)
{
    rec = SearchRec{};
    std::size_t cut = pattern.find_last_of("\\/:");
    std::string_view dir = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
    std::string host;
    if (int e = dos_resolve(dir.empty() ? "." : dir, host))
        return e;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(host.empty() ? "." : host.c_str()), closedir);
    if (!d)
        return errno == EACCES ? dos_access_denied : dos_path_not_found;
    while (dirent* e = readdir(d.get())) {
        std::string_view name = e->d_name;
        // DOS lists "." and ".." in subdirectories; no caller wants them.
        if (name != "." && name != "..")
            rec.entries.emplace_back(name);
    }
    rec.host_dir = host.empty() ? "." : host;
    rec.pattern = std::string(cut == std::string_view::npos ? pattern : pattern.substr(cut + 1));
    rec.wanted = attributes;
    return find_next(rec);
}

int find_next(SearchRec& rec)
{
    // A search for the volume label alone: the host has none.
    if (rec.wanted == attr_volume)
        return dos_no_more_files;
    constexpr std::uint8_t on_request = attr_hidden | attr_system | attr_directory;
    while (rec.next < rec.entries.size()) {
        const std::string& name = rec.entries[rec.next++];
        if (!pattern_matches(rec.pattern, name))
            continue;
        struct stat st {};
        std::string path = rec.host_dir + "/" + name;
        if (stat(path.c_str(), &st) != 0)
            continue; // gone since the directory was read, or a dangling link
        // The DOS model knows no pipes, sockets or devices: such an entry,
        // or a link to one, is not there (as for opening it).
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            continue;
        std::uint8_t attr = attributes_of(name, st);
        if ((attr & on_request & ~rec.wanted) != 0)
            continue;
        rec.attr = attr;
        rec.size = st.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(st.st_size);
        rec.time = dos_time_of(st.st_mtime);
        rec.name = name;
        return dos_ok;
    }
    return dos_no_more_files;
}

bool dos_is_device_name(std::string_view name)
{
    if (!name.empty() && name.back() == ':')
        name.remove_suffix(1); // "COM1:"
    std::size_t cut = name.find_last_of("\\/:");
    if (cut != std::string_view::npos)
        name.remove_prefix(cut + 1);
    name = name.substr(0, name.find('.'));
    static constexpr std::array<std::string_view, 12> devices = {
        "CON", "NUL", "PRN", "AUX", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$",
    };
    for (auto device : devices)
        if (ascii_iequal(name, device))
            return true;
    return false;
}
