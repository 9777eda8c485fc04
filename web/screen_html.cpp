// Screen files as HTML, through the shared ANSI interpreter.
#include "web/screen_html.h"

#include <cstdint>

#include "serial/screen/ansi.h"
#include "serial/screen/ansi_canvas.h"
#include "serial/screen/line_ends.h"
#include "web/html.h"

namespace {

constexpr char ctrl_z = 0x1A;
// SAUCE: a 128-byte record at the very end of a file, "SAUCE00" first,
// after an optional block of 64-byte comment lines headed by "COMNT".
constexpr std::size_t sauce_size = 128;
constexpr std::size_t sauce_title_at = 7;
constexpr std::size_t sauce_title_size = 35;
constexpr std::size_t sauce_author_at = 42;
constexpr std::size_t sauce_author_size = 20;
constexpr std::size_t sauce_group_at = 62;
constexpr std::size_t sauce_group_size = 20;
constexpr std::size_t sauce_comments_at = 104;
constexpr std::size_t sauce_flags_at = 105;
constexpr std::uint8_t sauce_ice_flag = 0x01; // "non-blink mode": blink is a bright background
constexpr std::size_t comment_line_size = 64;
constexpr std::uint8_t plain_attr = 0x07;

bool has_sauce(std::string_view bytes)
{
    return bytes.size() >= sauce_size && bytes.substr(bytes.size() - sauce_size).starts_with("SAUCE00");
}

// A text field of the record: blank- or NUL-padded.
std::string sauce_text(std::string_view record, std::size_t at, std::size_t size)
{
    std::string_view text = record.substr(at, size);
    std::size_t end = text.find_last_not_of(std::string_view(" \0", 2));
    return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

Sauce sauce_of(std::string_view bytes)
{
    Sauce sauce;
    if (!has_sauce(bytes))
        return sauce;
    std::string_view record = bytes.substr(bytes.size() - sauce_size);
    sauce.title = sauce_text(record, sauce_title_at, sauce_title_size);
    sauce.author = sauce_text(record, sauce_author_at, sauce_author_size);
    sauce.group = sauce_text(record, sauce_group_at, sauce_group_size);
    sauce.ice_colours = (static_cast<std::uint8_t>(record[sauce_flags_at]) & sauce_ice_flag) != 0;
    return sauce;
}

std::string_view without_sauce(std::string_view bytes)
{
    if (!has_sauce(bytes))
        return bytes;
    std::string_view rest = bytes.substr(0, bytes.size() - sauce_size);
    auto lines = static_cast<std::uint8_t>(bytes[bytes.size() - sauce_size + sauce_comments_at]);
    std::size_t block = 5 + comment_line_size * lines;
    if (lines > 0 && rest.size() >= block && rest.substr(rest.size() - block).starts_with("COMNT"))
        rest.remove_suffix(block);
    return rest;
}

void append_number(std::string& out, unsigned n)
{
    if (n >= 10)
        out += static_cast<char>('0' + n / 10);
    out += static_cast<char>('0' + n % 10);
}

void open_span(std::string& out, std::uint8_t attr, bool ice_colours)
{
    out += "<span class=\"f";
    append_number(out, attr & 0x0F);
    out += " b";
    // iCE colours: the blink bit is the background's bright bit.
    append_number(out, ice_colours ? attr >> 4 : (attr >> 4) & 0x07);
    if (!ice_colours && (attr & 0x80) != 0)
        out += " k";
    out += "\">";
}

void append_row(std::string& out, const AnsiCanvas& canvas, int row, bool ice_colours)
{
    std::uint8_t shown = plain_attr;
    for (int column = 1; column <= AnsiCanvas::width; ++column) {
        ScreenCell cell = canvas.cell(column, row);
        if (cell.attr != shown) {
            if (shown != plain_attr)
                out += "</span>";
            if (cell.attr != plain_attr)
                open_span(out, cell.attr, ice_colours);
            shown = cell.attr;
        }
        append_html_char(out, cell.ch);
    }
    if (shown != plain_attr)
        out += "</span>";
}

// Linux text: every LF as CR LF, as a terminal needs it.
std::string with_line_ends(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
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
    if (is_linux_text(part))
        ansi_draw(state, canvas, with_line_ends(part));
    else
        ansi_draw(state, canvas, part);
    ScreenHtml html;
    if (whole)
        html.sauce = sauce_of(bytes);
    html.cut = canvas.full() || (!whole && part.size() == bytes.size());
    // About a span per cell of colourful art: reserved once.
    html.pre.reserve(static_cast<std::size_t>(canvas.used_rows()) * AnsiCanvas::width * 8 + 64);
    html.pre = "<pre class=\"screen\">";
    for (int row = 1; row <= canvas.used_rows(); ++row) {
        if (row > 1)
            html.pre += '\n';
        append_row(html.pre, canvas, row, html.sauce.ice_colours);
    }
    html.pre += "</pre>";
    return html;
}
