// Escaped texts, URL segments and the page frame.
#include "web/html.h"

#include <array>

#include "platform/dos/screen.h"

namespace {

// The PC's sixteen text colours (VGA), by colour number.
constexpr const char* palette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

// The screen's font size and line height: the row is the font's own line
// (ascent and descent, no gap), so that a cell's background and its block
// and box glyphs fill the cell exactly; 80 columns of 0.6 em and the
// padding fit the page's width (body is the container), down to a phone's.
std::string style_sheet()
{
    std::string css =
        "html{background:#101010}"
        "body{color:#d0d0d0;font-family:sans-serif;margin:1em;container-type:inline-size;"
        "overflow-wrap:anywhere}"
        "a{color:#55ffff}"
        "pre.screen{display:inline-block;margin:0;padding:0.5em;background:#000000;color:#aaaaaa;"
        "font-family:'DejaVu Sans Mono','Liberation Mono',monospace;font-size:min(16px,calc(100cqw / 49.5));"
        "line-height:normal;overflow-wrap:normal}"
        ".k{animation:k 1s step-end infinite}@keyframes k{50%{color:transparent}}"
        "@media (prefers-reduced-motion:reduce){.k{animation:none}}"
        "p.sauce{margin:0.3em 0}"
        "td{padding:0 1em 0 0}td.size{text-align:right}";
    for (int i = 0; i < 16; ++i) {
        std::string n = std::to_string(i);
        css += ".f" + n + "{color:" + palette[i] + "}";
        css += ".b" + n + "{background:" + palette[i] + "}";
    }
    return css;
}

// Every CP437 byte as page text, made once: a cell is then one append.
const std::array<std::string, 256>& html_chars()
{
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> t;
        for (int c = 0; c < 256; ++c)
            t[c] = cp437_to_utf8(static_cast<std::uint8_t>(c));
        t['&'] = "&amp;";
        t['<'] = "&lt;";
        t['>'] = "&gt;";
        t['"'] = "&quot;";
        t['\''] = "&#39;";
        return t;
    }();
    return table;
}

} // namespace

void append_html_char(std::string& out, std::uint8_t c) { out += html_chars()[c]; }

std::string html_text(std::string_view cp437)
{
    std::string out;
    out.reserve(cp437.size());
    for (char c : cp437)
        append_html_char(out, static_cast<std::uint8_t>(c));
    return out;
}

std::string utf8_text(std::string_view cp437)
{
    std::string out;
    for (char c : cp437)
        out += cp437_to_utf8(static_cast<std::uint8_t>(c));
    return out;
}

std::string url_segment(std::string_view bytes)
{
    constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        auto u = static_cast<unsigned char>(c);
        bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                     u == '.' || u == '_' || u == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0x0F];
        }
    }
    return out;
}

std::string html_page(std::string_view title_html, std::string_view body_html)
{
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width\"><title>";
    page += title_html;
    page += "</title><style>";
    static const std::string css = style_sheet();
    page += css;
    page += "</style></head><body>\n";
    page += body_html;
    page += "</body></html>\n";
    return page;
}
