// A screen file as the web view shows it: the part a BBS terminal would
// show (up to the first Ctrl-Z, and never a SAUCE record), drawn by the
// kit's own ANSI interpreter on an 80-column canvas that grows instead of
// scrolling, then one <pre> holding a text line per row from the first:
// CP437 as Unicode, the sixteen colours as classes f0..f15 (text) and
// b0..b15 (background) on the cells not in plain grey on black, bold as
// bright (the interpreter's own colours).  Blink is a bright background
// when the file's SAUCE record sets the iCE colours flag, and otherwise
// blinking text (class k) on the normal background.  A file without a CR
// is Linux text: each LF ends its line.
#pragma once

#include <string>
#include <string_view>

// How much of a screen file is shown: the first 1 MB, down to row 5000.
constexpr std::size_t screen_file_bytes_max = 1 << 20;
constexpr int screen_rows_max = 5000;

// The bytes of a screen file that draw the screen.  whole: the bytes are
// the whole file (else only its first part, which holds no SAUCE record).
std::string_view screen_part(std::string_view bytes, bool whole);

// What a SAUCE record at the end of the file says of the screen (its texts
// in CP437, trailing blanks taken off).
struct Sauce {
    std::string title;
    std::string author;
    std::string group;
    bool ice_colours = false;
};

struct ScreenHtml {
    std::string pre;  // the <pre class="screen"> element
    bool cut = false; // the screen goes on beyond what the element shows
    Sauce sauce;
};

ScreenHtml screen_html(std::string_view bytes, bool whole);
