#include "page/dirlist.h"

#include "platform/dos/dos.h"

int read_page_roots(PageRoots& roots, std::size_t& lines)
{
    lines = 0;
    TextFile file;
    if (int e = text_open_read(file, "dirlist.txt"))
        return e;
    std::size_t n = 1;
    for (;; ++n) {
        int result = text_read_line(file, roots[n - 1]);
        if (text_eof(file))
            break;
        if (result != dos_ok) {
            text_close(file);
            return result;
        }
        if (n == page_root_slots)
            break;
    }
    text_close(file);
    lines = n;
    return dos_ok;
}
