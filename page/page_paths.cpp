// Names that stay inside their page directory, the page an address names
// and its index, and the page's files.
#include "page/page_paths.h"

#include "platform/dos/dos.h"

bool is_file_name_char(char c)
{
    // The others make a name more than a file name of this directory, or
    // mean something else to a command line or a directory search.
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F)
        return false;
    switch (c) {
    case '\\': case '/': case ':': case '*': case '?':
    case '"': case '<': case '>': case '|':
        return false;
    default:
        return true;
    }
}

bool is_plain_file_name(std::string_view name)
{
    if (name.empty() || name[0] == '-' || name[0] == '.')
        return false;
    for (char c : name)
        if (!is_file_name_char(c))
            return false;
    return !dos_is_device_name(name);
}

std::string page_file_path(std::string_view dir, std::string_view name)
{
    std::string path(dir);
    path += '\\';
    path += name;
    return path;
}

bool is_page_file_name(std::string_view dir, std::string_view name)
{
    return is_plain_file_name(name) && dos_path_inside(page_file_path(dir, name), dir);
}

namespace {

bool entry_exists(std::string_view dir, std::string_view name, std::uint8_t attributes)
{
    if (!is_page_file_name(dir, name))
        return false;
    SearchRec rec;
    return find_first(page_file_path(dir, name), attributes, rec) == dos_ok;
}

} // namespace

bool page_entry_exists(std::string_view dir, std::string_view name)
{
    return entry_exists(dir, name, attr_any);
}

bool page_file_exists(std::string_view dir, std::string_view name)
{
    return entry_exists(dir, name, attr_read_only | attr_archive);
}

bool find_page_under(const PageRoots& roots, std::string_view root, std::string_view page, EntryStep each_entry)
{
    for (const auto& slot : roots) {
        if (slot.empty() || !ascii_iequal(slot.view(), root))
            continue;
        SearchRec rec;
        std::string pattern(slot.view());
        pattern += "\\*.";
        for (int e = find_first(pattern, attr_directory, rec); e == dos_ok; e = find_next(rec)) {
            if (each_entry)
                each_entry();
            if (rec.name != "." && rec.name != ".." && ascii_iequal(rec.name, page))
                return true;
        }
    }
    return false;
}

std::string_view page_index_name(std::string_view dir)
{
    for (std::string_view name : page_index_names)
        if (page_entry_exists(dir, name))
            return name;
    return {};
}

std::string page_file_extension(std::string_view name)
{
    std::size_t dot = name.find('.');
    return dot == std::string_view::npos ? std::string() : ascii_upper(name.substr(dot + 1));
}

std::vector<PageFile> list_page_files(std::string_view dir, EntryStep each_entry)
{
    std::vector<PageFile> files;
    SearchRec rec;
    for (int e = find_first(page_file_path(dir, "*.*"), attr_read_only | attr_archive, rec); e == dos_ok;
         e = find_next(rec)) {
        if (each_entry)
            each_entry();
        if (is_page_file_name(dir, rec.name))
            files.push_back({rec.name, rec.size});
    }
    return files;
}

namespace {

// Deep enough for any scratch directory a batch file makes, shallow enough
// that a link loop the checks below miss costs little.
constexpr int max_counted_depth = 8;

std::int64_t bytes_under(std::string_view page, std::string_view dir, int depth, EntryStep each_entry)
{
    std::int64_t used = 0;
    SearchRec rec;
    for (int e = find_first(page_file_path(dir, "*.*"), attr_any, rec); e == dos_ok; e = find_next(rec)) {
        if (each_entry)
            each_entry();
        std::string path = page_file_path(dir, rec.name);
        if (!dos_path_inside(path, page))
            continue;
        if ((rec.attr & attr_directory) == 0)
            used += rec.size;
        else if (depth < max_counted_depth && !dos_path_inside(dir, path))
            used += bytes_under(page, path, depth + 1, each_entry);
    }
    return used;
}

} // namespace

std::int64_t space_used(std::string_view dir, EntryStep each_entry)
{
    return bytes_under(dir, dir, 1, each_entry);
}

std::int32_t page_entry_count(std::string_view dir, EntryStep each_entry)
{
    std::int32_t count = 0;
    SearchRec rec;
    for (int e = find_first(page_file_path(dir, "*.*"), attr_any, rec); e == dos_ok; e = find_next(rec)) {
        if (each_entry)
            each_entry();
        ++count;
    }
    return count;
}

std::int64_t page_file_size(std::string_view dir, std::string_view name)
{
    SearchRec rec;
    if (!is_page_file_name(dir, name) ||
        find_first(page_file_path(dir, name), attr_read_only | attr_archive, rec) != dos_ok)
        return 0;
    return rec.size;
}
