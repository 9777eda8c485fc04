// The web view's pages: the accounts' list, page indexes, screens and downloads.
#include "web/site.h"

#include <array>
#include <string_view>

#include "page/dirlist.h"
#include "page/page_paths.h"
#include "page/user_file.h"
#include "web/html.h"
#include "web/screen_html.h"

namespace {

constexpr const char* html_type = "text/html; charset=utf-8";
constexpr std::string_view config_file_name = "config.dat";
constexpr std::string_view dirlist_file_name = "dirlist.txt";
constexpr const char* back_link = "<p><a href=\"/\">All pages</a></p>\n";

// The BBS's name: line 2 of config.dat; empty when it cannot be read.
std::string bbs_name()
{
    TextFile file;
    if (text_open_read(file, config_file_name) != dos_ok)
        return {};
    Text line;
    int e = text_read_line(file, line);
    if (e == dos_ok)
        e = text_read_line(file, line);
    text_close(file);
    return e == dos_ok ? std::string(line.view()) : std::string();
}

// A page of the site: its title names the BBS, and the browser is told to
// run nothing, load nothing and send no address on.
WebAnswer html_answer(int status, std::string_view title_html, std::string_view body_html)
{
    WebAnswer answer;
    answer.status = status;
    answer.content_type = html_type;
    std::string bbs = bbs_name();
    std::string title(title_html);
    if (!bbs.empty())
        title += " - " + html_text(bbs);
    answer.body = html_page(title, body_html);
    answer.headers = {
        {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    };
    return answer;
}

// The door directory and the files every page is made from: the list of
// roots and the BBS's name.  The door directory itself changes when one of
// its files is replaced or a root directory appears.
std::vector<std::string> door_files() { return {".", dos_host_path(dirlist_file_name), dos_host_path(config_file_name)}; }

WebAnswer not_found()
{
    return html_answer(404, "Not found", std::string("<h1>Not found</h1>\n<p>Nothing has this address.</p>\n") + back_link);
}

WebAnswer failed(std::string_view what)
{
    return html_answer(500, "Server error", "<h1>Server error</h1>\n<p>" + html_text(what) + "</p>\n");
}

// The parts of the path between its slashes: "/" has none, and a path
// ending in "/" has an empty last part.
std::vector<std::string_view> path_parts(std::string_view path)
{
    std::vector<std::string_view> parts;
    if (path.empty() || path.front() != '/')
        return {std::string_view()};
    path.remove_prefix(1);
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
        if (path.empty())
            parts.push_back({});
    }
    return parts;
}

std::string page_address(std::string_view root, std::string_view page)
{
    return "/" + url_segment(root) + "/" + url_segment(page) + "/";
}

// The page that root/page names, as the door finds it; the name rules
// first, so that no search ever sees "..", a path or a device.
bool page_reachable(const PageRoots& roots, std::string_view root, std::string_view page)
{
    return is_plain_file_name(root) && is_plain_file_name(page) && find_page_under(roots, root, page);
}

// The accounts of user.dat that hold a page (record 0 holds the defaults;
// a retired account has no page name).  None when user.dat cannot be read.
std::vector<UserRecord> read_accounts()
{
    std::vector<UserRecord> accounts;
    RecordFile file;
    if (record_open_read(file, user_file_name, user_record_size) != dos_ok)
        return accounts;
    constexpr std::uint16_t block_records = 64;
    std::vector<UserRecordBytes> block(block_records);
    bool defaults = true;
    for (;;) {
        std::uint16_t done = 0;
        if (record_block_read(file, block.data(), block_records, done) != dos_ok || done == 0)
            break;
        for (std::uint16_t i = 0; i < done; ++i, defaults = false) {
            UserRecord record = decode_user_record(block[i]);
            if (!defaults && !record.page_name.empty())
                accounts.push_back(record);
        }
    }
    record_close(file);
    return accounts;
}

WebAnswer page_list(const PageRoots& roots)
{
    std::string body = "<h1>Pages</h1>\n";
    int shown = 0;
    for (const UserRecord& user : read_accounts()) {
        if (!page_reachable(roots, user.page_root, user.page_name))
            continue;
        body += "<div class=\"page\"><h2><a href=\"" + page_address(user.page_root, user.page_name) + "\">" +
                html_text(user.page_name) + "</a></h2>\n<p>";
        bool first = true;
        for (std::string_view line : {user.theme1.view(), user.theme2.view(), user.theme3.view()}) {
            if (line.empty())
                continue;
            body += first ? "" : "<br>";
            body += html_text(line);
            first = false;
        }
        body += "</p>\n";
        if (!user.note.empty())
            body += "<p class=\"note\">" + html_text(user.note) + "</p>\n";
        body += "</div>\n";
        ++shown;
    }
    if (shown == 0)
        body += "<p>No pages yet.</p>\n";
    WebAnswer answer = html_answer(200, "Pages", body);
    // A page directory that comes or goes changes its root directory.
    answer.made_from = door_files();
    answer.made_from.push_back(dos_host_path(user_file_name));
    for (const Text& root : roots)
        if (!root.empty())
            answer.made_from.push_back(dos_host_path(root.view()));
    return answer;
}

// The first bytes of an open file, at most max; whole tells whether that was all of it.
int read_start(RecordFile& file, std::size_t max, std::string& bytes, bool& whole)
{
    std::int32_t size = 0;
    if (int e = record_count(file, size))
        return e;
    std::size_t wanted = size < 0 ? max : std::min(static_cast<std::size_t>(size), max);
    bytes.resize(wanted);
    std::size_t got = 0;
    while (got < wanted) {
        std::uint16_t done = 0;
        auto count = static_cast<std::uint16_t>(std::min<std::size_t>(wanted - got, 0xFFFF));
        if (int e = record_block_read(file, bytes.data() + got, count, done))
            return e;
        if (done == 0)
            break;
        got += done;
    }
    bytes.resize(got);
    whole = size >= 0 && got == static_cast<std::size_t>(size);
    return dos_ok;
}

// The SAUCE record's title, author and group, as a line under the screen.
std::string sauce_line(const Sauce& sauce)
{
    if (sauce.title.empty() && sauce.author.empty() && sauce.group.empty())
        return {};
    std::string line = "<p class=\"sauce\">";
    line += sauce.title.empty() ? "Untitled" : "<b>" + html_text(sauce.title) + "</b>";
    if (!sauce.author.empty())
        line += " by " + html_text(sauce.author);
    if (!sauce.group.empty())
        line += " (" + html_text(sauce.group) + ")";
    return line + "</p>\n";
}

// A screen of the page as HTML, under title; raw_link is the file's own
// address, dir the page directory it is in.
WebAnswer screen_page(std::string_view dir, const std::string& path, const std::string& title,
                      const std::string& raw_link)
{
    RecordFile file;
    if (record_open_read(file, path, 1) != dos_ok)
        return not_found();
    std::string bytes;
    bool whole = false;
    int e = read_start(file, screen_file_bytes_max, bytes, whole);
    record_close(file);
    if (e != dos_ok)
        return failed("The file cannot be read.");
    ScreenHtml screen = screen_html(bytes, whole);
    std::string body = back_link + std::string("<h1>") + html_text(title) + "</h1>\n" + screen.pre + "\n";
    body += sauce_line(screen.sauce);
    if (screen.cut)
        body += "<p>The screen goes on: <a href=\"" + raw_link + "?raw\">the whole file</a>.</p>\n";
    WebAnswer answer = html_answer(200, html_text(title), body);
    // A file the page gains or loses changes the page directory, and the
    // directory's root when the page itself comes or goes.
    answer.made_from = door_files();
    answer.made_from.push_back(dos_host_path(dir.substr(0, dir.find('\\'))));
    answer.made_from.push_back(dos_host_path(dir));
    answer.made_from.push_back(dos_host_path(path));
    return answer;
}

WebAnswer file_list(const std::string& dir, std::string_view root, std::string_view page)
{
    std::string title = std::string(root) + "/" + std::string(page);
    std::string body = back_link + std::string("<h1>") + html_text(title) + "</h1>\n";
    // Only the names an address can name (the list holds plain names).
    std::vector<PageFile> files = list_page_files(dir);
    if (files.empty()) {
        body += "<p>This page holds no files.</p>\n";
    } else {
        body += "<table class=\"files\">\n<tr><th>File</th><th>Bytes</th></tr>\n";
        for (const PageFile& f : files)
            body += "<tr><td><a href=\"" + page_address(root, page) + url_segment(f.name) + "\">" + html_text(f.name) +
                    "</a></td><td class=\"size\">" + std::to_string(f.size) + "</td></tr>\n";
        body += "</table>\n";
    }
    return html_answer(200, html_text(title), body);
}

bool is_screen_name(std::string_view name)
{
    std::string ext = page_file_extension(name);
    return ext == "ANS" || ext == "ASC" || ext == "TXT";
}

WebAnswer page_index(const std::string& dir, std::string_view root, std::string_view page)
{
    std::string_view index = page_index_name(dir);
    if (is_screen_name(index) && page_file_exists(dir, index))
        return screen_page(dir, page_file_path(dir, index), std::string(root) + "/" + std::string(page),
                           page_address(root, page) + url_segment(index));
    return file_list(dir, root, page);
}

// The type a download is sent as, by the name's last extension; nothing a
// browser would run or lay out as a page of this site.
std::string download_type(std::string_view name)
{
    struct Type {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Type types[] = {
        {"TXT", "text/plain"},       {"ANS", "text/plain"},       {"ASC", "text/plain"},
        {"NFO", "text/plain"},       {"DIZ", "text/plain"},       {"SCR", "text/plain"},
        {"PNG", "image/png"},        {"GIF", "image/gif"},        {"JPG", "image/jpeg"},
        {"JPEG", "image/jpeg"},      {"ZIP", "application/zip"},  {"GZ", "application/gzip"},
        {"PDF", "application/pdf"},  {"MP3", "audio/mpeg"},       {"MID", "audio/midi"},
    };
    std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string_view::npos ? std::string() : page_file_extension(name.substr(dot));
    for (const Type& t : types)
        if (t.extension == extension)
            return std::string(t.type);
    return "application/octet-stream";
}

// The file itself, streamed: its exact bytes, offered for saving.
WebAnswer download(const std::string& path, std::string_view name)
{
    WebAnswer answer;
    std::int32_t size = 0;
    if (record_open_read(answer.file, path, 1) != dos_ok)
        return not_found();
    if (record_count(answer.file, size) != dos_ok || size < 0) {
        record_close(answer.file);
        return failed("The file cannot be read.");
    }
    answer.streamed = true;
    answer.size = size;
    answer.content_type = download_type(name);
    std::string fallback;
    for (char c : name)
        fallback += static_cast<unsigned char>(c) < 0x80 ? c : '_';
    answer.headers = {
        {"Content-Disposition",
         "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + url_segment(utf8_text(name))},
        {"X-Content-Type-Options", "nosniff"},
    };
    return answer;
}

WebAnswer page_file(const std::string& dir, std::string_view root, std::string_view page, std::string_view name,
                    bool raw)
{
    if (!page_file_exists(dir, name))
        return not_found();
    std::string path = page_file_path(dir, name);
    if (is_screen_name(name) && !raw)
        return screen_page(dir, path, std::string(root) + "/" + std::string(page) + "/" + std::string(name),
                           page_address(root, page) + url_segment(name));
    return download(path, name);
}

} // namespace

WebAnswer answer_request(const WebRequest& request)
{
    if (request.method != "GET" && request.method != "HEAD") {
        WebAnswer answer = html_answer(405, "Method not allowed",
                                       "<h1>Method not allowed</h1>\n<p>These pages are read-only.</p>\n");
        answer.headers = {{"Allow", "GET, HEAD"}};
        return answer;
    }
    PageRoots roots;
    std::size_t lines = 0;
    if (read_page_roots(roots, lines) != dos_ok)
        return failed("The list of page roots (dirlist.txt) cannot be read.");
    std::vector<std::string_view> parts = path_parts(request.path);
    if (parts.empty())
        return page_list(roots);
    if (parts.size() < 2 || parts.size() > 3 || !page_reachable(roots, parts[0], parts[1]))
        return not_found();
    std::string_view root = parts[0];
    std::string_view page = parts[1];
    std::string dir = page_file_path(root, page);
    if (parts.size() == 2) {
        WebAnswer answer = html_answer(301, "Moved", "<p><a href=\"" + page_address(root, page) + "\">The page</a></p>\n");
        answer.headers = {{"Location", page_address(root, page)}};
        return answer;
    }
    if (parts[2].empty())
        return page_index(dir, root, page);
    return page_file(dir, root, page, parts[2], request.raw);
}
