// Names that stay inside their page directory, the page an address names
// and its index, and the page's files.
#include "page/page_paths.h"

#include "platform/dos.h"

namespace {

// Characters that make a name more than a file name of this directory, or
// that a command line or a directory search would read as something else.
bool is_forbidden_char(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F)
        return true;
    switch (c) {
    case '\\': case '/': case ':': case '*': case '?':
    case '"': case '<': case '>': case '|':
        return true;
    default:
        return false;
    }
}

} // namespace

bool is_plain_file_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (is_forbidden_char(c))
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

bool find_page_under(const PageRoots& roots, std::string_view root, std::string_view page)
{
    for (const auto& slot : roots) {
        if (slot.empty() || !ascii_iequal(slot.view(), root))
            continue;
        SearchRec rec;
        std::string pattern(slot.view());
        pattern += "\\*.";
        for (int e = find_first(pattern, attr_directory, rec); e == dos_ok; e = find_next(rec))
            if (rec.name != "." && rec.name != ".." && ascii_iequal(rec.name, page))
                return true;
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

std::vector<PageFile> list_page_files(std::string_view dir)
{
    std::vector<PageFile> files;
    SearchRec rec;
    for (int e = find_first(page_file_path(dir, "*.*"), attr_read_only | attr_archive, rec); e == dos_ok;
         e = find_next(rec)) {
        if (dos_path_inside(page_file_path(dir, rec.name), dir))
            files.push_back({rec.name, rec.size});
    }
    return files;
}

std::int64_t space_used(const std::vector<PageFile>& files)
{
    std::int64_t used = 0;
    for (const PageFile& f : files)
        used += f.size;
    return used;
}
