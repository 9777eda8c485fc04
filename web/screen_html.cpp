// Screen files as HTML, through the shared ANSI interpreter.
#include "web/screen_html.h"

#include <cstdint>

#include "serial/screen/ansi.h"
#include "serial/screen/ansi_canvas.h"
#include "web/html.h"

namespace {

constexpr char ctrl_z = 0x1A;
// SAUCE: a 128-byte record at the very end of a file, "SAUCE00" first,
// after an optional block of 64-byte comment lines headed by "COMNT".
constexpr std::size_t sauce_size = 128;
constexpr std::size_t sauce_comments_at = 104;
constexpr std::size_t comment_line_size = 64;
constexpr std::uint8_t plain_attr = 0x07;

std::string_view without_sauce(std::string_view bytes)
{
    if (bytes.size() < sauce_size || !bytes.substr(bytes.size() - sauce_size).starts_with("SAUCE00"))
        return bytes;
    std::string_view rest = bytes.substr(0, bytes.size() - sauce_size);
    auto lines = static_cast<std::uint8_t>(bytes[bytes.size() - sauce_size + sauce_comments_at]);
    std::size_t block = 5 + comment_line_size * lines;
    if (lines > 0 && rest.size() >= block && rest.substr(rest.size() - block).starts_with("COMNT"))
        rest.remove_suffix(block);
    return rest;
}

void open_span(std::string& out, std::uint8_t attr)
{
    // iCE colours: the blink bit is the background's bright bit.
    out += "<span class=\"f";
    out += std::to_string(attr & 0x0F);
    out += " b";
    out += std::to_string(attr >> 4);
    out += "\">";
}

void append_row(std::string& out, const AnsiCanvas& canvas, int row)
{
    std::uint8_t shown = plain_attr;
    for (int column = 1; column <= AnsiCanvas::width; ++column) {
        ScreenCell cell = canvas.cell(column, row);
        if (cell.attr != shown) {
            if (shown != plain_attr)
                out += "</span>";
            if (cell.attr != plain_attr)
                open_span(out, cell.attr);
            shown = cell.attr;
        }
        append_html_char(out, cell.ch);
    }
    if (shown != plain_attr)
        out += "</span>";
}

} // namespace

std::string_view screen_part(std::string_view bytes, bool whole)
{
    std::size_t end = bytes.find(ctrl_z);
    if (end != std::string_view::npos)
        return bytes.substr(0, end);
    return whole ? without_sauce(bytes) : bytes;
}

ScreenHtml screen_html(std::string_view bytes, bool whole)
{
    std::string_view part = screen_part(bytes, whole);
    AnsiCanvas canvas(screen_rows_max);
    AnsiState state;
    ansi_draw(state, canvas, part);
    ScreenHtml html;
    html.cut = canvas.full() || (!whole && part.size() == bytes.size());
    html.pre = "<pre class=\"screen\">";
    for (int row = 1; row <= canvas.used_rows(); ++row) {
        if (row > 1)
            html.pre += '\n';
        append_row(html.pre, canvas, row);
    }
    html.pre += "</pre>";
    return html;
}
