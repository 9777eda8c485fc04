// Page browsing: the address, the page under its roots, and what the
// address names.
#include "page/browse.h"

#include <optional>

#include "page/data_files.h"
#include "page/page_files.h"
#include "page/page_log.h"
#include "page/page_paths.h"
#include "page/page_screen.h"
#include "page/script.h"
#include "platform/dos/dos.h"
#include "session/console.h"
#include "session/door_session.h"
#include "session/line_input.h"

std::string visit_directory(const Visit& visit)
{
    std::string dir(visit.root.view());
    dir += '\\';
    dir += visit.page.view();
    return dir;
}

bool find_page(const PageRoots& page_roots, std::string_view root, std::string_view page)
{
    return find_page_under(page_roots, root, page, check_session);
}

namespace {

void wait_key_message(std::string_view line)
{
    set_colors(12, 0);
    write_line(line);
    read_key();
}

// Reads the address into visit; false when the caller aborted or typed a
// bad one.
bool read_address(Visit& visit)
{
    show_page_header("Going to a page");
    write_line("");
    set_foreground(11);
    write_line("If you do not understand this, please view the help!");
    write_line("Press enter to abort.");
    set_foreground(3);
    write_line("Enter the address of the page to visit");
    write_text(":");
    set_foreground(15);
    Text address = read_line();
    std::string_view a = address.view();

    if (a.find_first_of(" \\") != std::string_view::npos) {
        set_foreground(12);
        write_line("Invalid characters in input.  Make sure to use / and not \\");
        write_line("Press a key.");
        read_key();
        return false;
    }
    if (a.empty())
        return false;
    std::size_t first = a.find('/');
    if (first == std::string_view::npos) {
        set_colors(12, 0);
        write_line("Please review the help!");
        set_colors(15, 0);
        write_line("Press a key");
        read_key();
        return false;
    }
    visit.root = a.substr(0, first);
    std::string_view rest = a.substr(first + 1);
    std::size_t second = rest.find('/');
    visit.page = rest.substr(0, second);
    visit.file = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    return true;
}

// Runs a script of the page; the file it handed over to with RUN, if any.
std::optional<Text> run_script(Visit& visit, std::string_view path)
{
    visit.script_path = path;
    return run_page_script(visit);
}

void show_screen(std::string_view path)
{
    show_file(path);
    set_foreground(15);
    write_text("Press a key...");
    read_key();
}

void show_file_list(const Visit& visit, std::string_view dir)
{
    Text title = "List of files in ";
    title += visit.root.view();
    title += "/";
    title += visit.page.view();
    show_page_header(title);
    set_foreground(15);
    show_file_names(list_page_files(dir, check_session));
    write_text("Press a key");
    read_key();
}

// The index of the page; the file its script handed over to with RUN, if
// any.
std::optional<Text> show_index(Visit& visit, std::string_view dir)
{
    std::string_view index = page_index_name(dir);
    if (index == "index.scr") {
        set_colors(7, 0);
        return run_script(visit, page_file_path(dir, index));
    }
    if (!index.empty()) {
        set_colors(7, 0);
        show_file(page_file_path(dir, index));
        set_colors(15, 0);
        write_line("Press a key...");
        read_key();
        return {};
    }
    show_file_list(visit, dir);
    return {};
}

bool yes_no_key()
{
    for (;;) {
        std::uint8_t k = read_key();
        if (k == 'Y' || k == 'y')
            return true;
        if (k == 'N' || k == 'n')
            return false;
    }
}

void offer_download(const Config& config, const Visit& visit, std::string_view path)
{
    set_colors(11, 0);
    write_text("Do you want to download this file (y/n)? ");
    if (!yes_no_key())
        return;
    write_line("Y");
    set_foreground(3);
    if (!door_session.line.local_mode) {
        send_page_file(config, ask_protocol(), path);
        return;
    }
    write_text("Enter Path without trailing backslash: ");
    Text target_dir = read_line();
    if (target_dir.empty())
        return;
    if (!copy_file_locally(path, page_file_path(target_dir, visit.file), true))
        return;
    set_colors(10, 0);
    write_line("Done! Press a key.");
    read_key();
}

// Shows, runs or offers the visit's file; the file a script handed over to
// with RUN, if any.
std::optional<Text> show_page_file(const Config& config, Visit& visit, std::string_view dir)
{
    if (!page_entry_exists(dir, visit.file)) {
        wait_key_message("File not found! Press a key.");
        return {};
    }
    std::string path = page_file_path(dir, visit.file);
    std::string ext = page_file_extension(visit.file);
    if (ext == "SCR")
        return run_script(visit, path);
    if (ext == "ANS" || ext == "TXT" || ext == "ASC")
        show_screen(path);
    else
        offer_download(config, visit, path);
    return {};
}

} // namespace

void go_to_page(const Config& config, const PageRoots& page_roots)
{
    Visit visit;
    if (!read_address(visit))
        return;
    if (!find_page(page_roots, visit.root, visit.page)) {
        log_page_visit(visit, false);
        wait_key_message("File/directory not found! Press a key.");
        return;
    }
    std::string dir = visit_directory(visit);
    log_page_visit(visit, visit.file.empty() || page_entry_exists(dir, visit.file));
    for (;;) {
        std::optional<Text> next = visit.file.empty() ? show_index(visit, dir) : show_page_file(config, visit, dir);
        if (!next)
            return;
        visit.file = *next;
    }
}
