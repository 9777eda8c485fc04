// Texts of files and records on a web page: code page 437 as UTF-8 with
// every character that could be read as markup escaped, names as parts of
// a URL path, and the frame of every page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appends one CP437 character as the PC shows it (control bytes as their
// pictures), escaped for HTML text and attribute values.
void append_html_char(std::string& out, std::uint8_t c);
std::string html_text(std::string_view cp437);
// The CP437 text as UTF-8, unescaped (for header values).
std::string utf8_text(std::string_view cp437);

// The bytes as one segment of a URL path: everything but letters, digits
// and "-._~" percent-encoded, so that no byte of a name ends the segment,
// starts a query or leaves an attribute.
std::string url_segment(std::string_view bytes);

// A whole page, declared as UTF-8: title and body are HTML already.
std::string html_page(std::string_view title_html, std::string_view body_html);
