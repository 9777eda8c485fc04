// Line ends of a shown file: Linux text or not, decided from its bytes.
#include "serial/screen/line_ends.h"

namespace {

constexpr char ctrl_z = 26;

} // namespace

void LineEndScan::look_at(std::string_view block)
{
    if (decided_)
        return;
    std::size_t cr = block.find('\r');
    std::size_t end = block.find(ctrl_z);
    if (cr == std::string_view::npos && end == std::string_view::npos)
        return;
    decided_ = true;
    linux_text_ = cr == std::string_view::npos || end < cr;
}

bool is_linux_text(std::string_view file_bytes)
{
    LineEndScan scan;
    scan.look_at(file_bytes);
    return scan.linux_text();
}
