// Screen files as the web view renders them: what each sequence draws, the
// wrap at column 80, iCE colours, and what SAUCE and Ctrl-Z leave out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/screen_html.h"

namespace {

constexpr std::string_view pre_open = "<pre class=\"screen\">";
constexpr std::string_view pre_close = "</pre>";

// The text lines of the <pre> as a browser shows them: tags dropped,
// entities decoded; each line cut after its last non-blank when trim.
std::vector<std::string> text_lines(const std::string& pre, bool trim = true)
{
    std::string_view inner(pre);
    inner.remove_prefix(pre_open.size());
    inner.remove_suffix(pre_close.size());
    std::string text;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '<') {
            i = inner.find('>', i);
            continue;
        }
        if (inner[i] == '&') {
            std::size_t end = inner.find(';', i);
            std::string_view entity = inner.substr(i, end - i + 1);
            text += entity == "&amp;" ? "&" : entity == "&lt;" ? "<" : entity == "&gt;" ? ">" : entity == "&quot;" ? "\"" : "'";
            i = end;
            continue;
        }
        text += inner[i];
    }
    std::vector<std::string> lines;
    if (text.empty())
        return lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        if (trim)
            line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

std::string sauce_record(std::uint8_t comment_lines, std::uint8_t flags = 0)
{
    std::string sauce = "SAUCE00" + std::string("Title") + std::string(128 - 12, ' ');
    sauce[104] = static_cast<char>(comment_lines);
    sauce[105] = static_cast<char>(flags);
    return sauce;
}

constexpr std::uint8_t ice_flag = 0x01;

// Empty rows, then one row of text.
std::vector<std::string> rows_ending_in(std::size_t empty_rows, const std::string& last)
{
    std::vector<std::string> rows(empty_rows);
    rows.push_back(last);
    return rows;
}

struct RowsCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;
};

const RowsCase rows_cases[] = {
    {"plain text", "Hello", {"Hello"}},
    {"CR LF starts the next row", "one\r\ntwo", {"one", "two"}},
    {"LF alone keeps the column in a file with CRs", "x\r\nab\ncd", {"x", "ab", "  cd"}},
    {"a file without CR is Linux text", "ab\ncd\n\n\x1b[1mef\n", {"ab", "cd", "", "ef"}},
    {"column 80 wraps at once", std::string(80, 'x') + "y", {std::string(80, 'x'), "y"}},
    {"CR LF after a full row leaves an empty row", std::string(80, 'x') + "\r\nz", {std::string(80, 'x'), "", "z"}},
    {"CUP", "\x1b[3;5HX", {"", "", "    X"}},
    {"CUP with only a row", "\x1b[2HX", {"", "X"}},
    {"CUP to a column past 80 is ignored", "ab\x1b[1;90Hc", {"abc"}},
    {"CUF stops at column 80", "\x1b[255Cx", {spaces(79) + "x"}},
    {"CUB stops at column 1", "\x1b[1;40H\x1b[255Dy", {"y"}},
    {"CUU stops at row 1", "\r\n\r\n\x1b[99Ax", {"x"}},
    {"CUD stops at the 25th row", "\x1b[99Bx", rows_ending_in(24, "x")},
    {"CUD stops at the deepest row the text went to", std::string(30, '\n') + "\x1b[10A\x1b[99Bx", rows_ending_in(30, "x")},
    {"save and restore", "ab\x1b[s\r\n\x1b[ucd", {"abcd"}},
    {"ESC[2J clears and homes", "old\r\nrows\x1b[2Jnew", {"new"}},
    {"form feed clears", "old\x0cnew", {"new"}},
    {"clear to the end of the row", "abcdef\x1b[1;3H\x1b[K", {"ab"}},
    {"backspace steps back", "abc\x08X", {"abX"}},
    {"tab to the next multiple of 8", "\tx", {spaces(7) + "x"}},
    {"code page 437 as Unicode", "\xB0\xB1\xB2\xDB\xC9\xCD\xBB", {"░▒▓█╔═╗"}},
    {"control bytes show as the PC's pictures", "\x01\x03", {"☺♥"}},
    {"markup is text", "<b>&amp;\"'</b>", {"<b>&amp;\"'</b>"}},
    {"an abandoned sequence shows its ESC", "\x1b(x", {"←x"}},
    {"everything after Ctrl-Z is left out", "Hi\x1a\x1b[2Jgone", {"Hi"}},
    {"SAUCE after Ctrl-Z", "Hi\x1a" + sauce_record(0), {"Hi"}},
    {"SAUCE without Ctrl-Z", "Hi" + sauce_record(0), {"Hi"}},
    {"SAUCE with its comment block", "Hi" + ("COMNT" + std::string(64, 'c')) + sauce_record(1), {"Hi"}},
    {"an empty file", "", {}},
};

TEST(ScreenHtml, EachSequenceDrawsAsOnABbsTerminal)
{
    for (const RowsCase& c : rows_cases) {
        ScreenHtml html = screen_html(c.bytes, true);
        ASSERT_TRUE(html.pre.starts_with(pre_open) && html.pre.ends_with(pre_close)) << c.name;
        EXPECT_EQ(text_lines(html.pre), c.rows) << c.name;
        EXPECT_FALSE(html.cut) << c.name;
    }
}

TEST(ScreenHtml, EveryRowHoldsEightyColumns)
{
    ScreenHtml html = screen_html("\x1b[44mblue\r\n\x1b[0mplain\r\n\x1b[3C\x1b[41m \x1b[K", true);
    std::vector<std::string> lines = text_lines(html.pre, false);
    ASSERT_EQ(lines.size(), 3U);
    for (const std::string& line : lines)
        EXPECT_EQ(line.size(), 80U) << line;
}

struct ColourCase {
    const char* name;
    std::string bytes;
    std::string html; // a piece of the element
};

const ColourCase colour_cases[] = {
    {"plain grey on black has no span", "A", std::string(pre_open) + "A" + spaces(79) + "</pre>"},
    {"bold is bright", "\x1b[1;33mA", "<span class=\"f14 b0\">A</span>"},
    {"ANSI colour numbers are PC colours", "\x1b[34;42mA", "<span class=\"f1 b2\">A</span>"},
    {"blink is a bright background with the iCE flag", "\x1b[5;31mA" + sauce_record(0, ice_flag),
     "<span class=\"f4 b8\">A</span>"},
    {"bold, blink and a background (iCE)", "\x1b[1;5;37;41mA" + sauce_record(0, ice_flag),
     "<span class=\"f15 b12\">A</span>"},
    {"blink is blinking text without the flag", "\x1b[1;5;37;41mA" + sauce_record(0),
     "<span class=\"f15 b4 k\">A</span>"},
    {"and without SAUCE", "\x1b[5;31mA", "<span class=\"f4 b0 k\">A</span>"},
    {"a reset ends the colour", "\x1b[1;32mA\x1b[0mB", "<span class=\"f10 b0\">A</span>B"},
    {"clear to the end of the row in the background", "\x1b[44m\x1b[K",
     "<span class=\"f7 b1\">" + spaces(80) + "</span>"},
    {"a clear in a background colours the 25 rows", "\x1b[44m\x1b[2J",
     "<span class=\"f7 b1\">" + spaces(80) + "</span>\n<span class=\"f7 b1\">"},
};

TEST(ScreenHtml, ColoursAreClassesWithBoldBrightAndIceBlink)
{
    for (const ColourCase& c : colour_cases) {
        ScreenHtml html = screen_html(c.bytes, true);
        EXPECT_NE(html.pre.find(c.html), std::string::npos) << c.name << "\n" << html.pre;
    }
    EXPECT_EQ(text_lines(screen_html("\x1b[44m\x1b[2J", true).pre, false).size(), 25U);
}

TEST(ScreenHtml, SauceGivesTheTitleAuthorAndGroup)
{
    std::string sauce = sauce_record(0, ice_flag);
    sauce.replace(7, 10, "Sunrise\0\0\0", 10); // NUL padding as some editors write it
    sauce.replace(42, 4, "Ann ");
    sauce.replace(62, 6, "Blocks");
    ScreenHtml html = screen_html("x" + sauce, true);
    EXPECT_EQ(html.sauce.title, "Sunrise");
    EXPECT_EQ(html.sauce.author, "Ann");
    EXPECT_EQ(html.sauce.group, "Blocks");
    EXPECT_TRUE(html.sauce.ice_colours);
    // Only the first part of a larger file: its end is not known.
    EXPECT_EQ(screen_html("x" + sauce, false).sauce.title, "");
}

TEST(ScreenHtml, MarkupInTheFileNeverReachesThePageAsMarkup)
{
    ScreenHtml html = screen_html("<script>alert(1)</script><img src=x onerror=y>&lt;", true);
    EXPECT_EQ(html.pre.find("<script"), std::string::npos);
    EXPECT_EQ(html.pre.find("<img"), std::string::npos);
    EXPECT_NE(html.pre.find("&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=y&gt;&amp;lt;"),
              std::string::npos);
}

TEST(ScreenHtml, APartOfAFileKeepsItsEndAndIsCut)
{
    // Only the first part of a larger file: its last bytes are no SAUCE record.
    std::string start = "Hi" + sauce_record(0);
    EXPECT_EQ(screen_part(start, false), start);
    EXPECT_TRUE(screen_html(start, false).cut);
    EXPECT_FALSE(screen_html("Hi\x1a", false).cut); // the screen ended inside the part
}

TEST(ScreenHtml, RowsStopAtTheLimit)
{
    std::string lines;
    for (int i = 1; i <= screen_rows_max + 10; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    ScreenHtml html = screen_html(lines, true);
    std::vector<std::string> rows = text_lines(html.pre);
    EXPECT_TRUE(html.cut);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(screen_rows_max));
    EXPECT_EQ(rows.back(), "line " + std::to_string(screen_rows_max));
}

} // namespace
