#include "page/dirlist.h"

#include <sys/stat.h>

#include "platform/dos/dos.h"

namespace {

void drop_trailing_separators(Text& root)
{
    std::string text(root.view());
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    root = text;
}

} // namespace

int read_page_roots(PageRoots& roots, std::size_t& lines)
{
    lines = 0;
    TextFile file;
    if (int e = text_open_read(file, "dirlist.txt"))
        return e;
    std::size_t n = 1;
    for (;; ++n) {
        int result = text_read_line(file, roots[n - 1]);
        if (text_eof(file)) {
            drop_trailing_separators(roots[n - 1]);
            break;
        }
        if (result != dos_ok) {
            text_close(file);
            return result;
        }
        drop_trailing_separators(roots[n - 1]);
        if (n == page_root_slots)
            break;
    }
    text_close(file);
    lines = n;
    return dos_ok;
}

std::vector<std::string> page_root_problems(const PageRoots& roots, std::size_t lines)
{
    std::vector<std::string> problems;
    for (std::size_t n = 0; n < lines && n < page_root_slots; ++n) {
        if (roots[n].empty())
            continue;
        const std::string root(roots[n].view());
        std::string host = dos_absolute_host_path(root);
        struct stat status {};
        const char* why = nullptr;
        if (host.empty())
            host = root; // a drive without a host directory
        if (stat(host.c_str(), &status) != 0)
            why = "does not exist";
        else if (!S_ISDIR(status.st_mode))
            why = "is not a directory";
        if (why)
            problems.push_back("dirlist.txt line " + std::to_string(n + 1) + ": " + root + " (" + host + ") " + why);
    }
    return problems;
}
