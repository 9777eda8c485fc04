// Page browsing: the address, the page under its roots, and what the
// address names.
#include "page/browse.h"

#include "page/data_files.h"
#include "page/page_files.h"
#include "page/page_log.h"
#include "page/page_paths.h"
#include "page/page_screen.h"
#include "page/script.h"
#include "platform/dos.h"
#include "session/console.h"
#include "session/door_session.h"
#include "session/line_input.h"

Text visit_root;
Text visit_page;
Text visit_file;

std::string visit_directory()
{
    std::string dir(visit_root.view());
    dir += '\\';
    dir += visit_page.view();
    return dir;
}

bool find_page(std::string_view root, std::string_view page)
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

// Reads the address; false when the caller aborted or typed a bad one.
bool read_address()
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
    visit_root = a.substr(0, first);
    std::string_view rest = a.substr(first + 1);
    std::size_t second = rest.find('/');
    visit_page = rest.substr(0, second);
    visit_file = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    return true;
}

// Runs a script of the page; true when it handed over a RUN target.
bool run_script(std::string_view path)
{
    script_path = path;
    run_page_script();
    return script_chain;
}

void show_screen(std::string_view path)
{
    show_file(path);
    set_foreground(15);
    write_text("Press a key...");
    read_key();
}

void show_file_list(std::string_view dir)
{
    Text title = "List of files in ";
    title += visit_root.view();
    title += "/";
    title += visit_page.view();
    show_page_header(title);
    set_foreground(15);
    show_file_names(list_page_files(dir, check_session));
    write_text("Press a key");
    read_key();
}

// The index of the page; true when its script handed over a RUN target.
bool show_index(std::string_view dir)
{
    std::string_view index = page_index_name(dir);
    if (index == "index.scr") {
        set_colors(7, 0);
        return run_script(page_file_path(dir, index));
    }
    if (!index.empty()) {
        set_colors(7, 0);
        show_file(page_file_path(dir, index));
        set_colors(15, 0);
        write_line("Press a key...");
        read_key();
        return false;
    }
    show_file_list(dir);
    return false;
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

void offer_download(std::string_view path)
{
    set_colors(11, 0);
    write_text("Do you want to download this file (y/n)? ");
    if (!yes_no_key())
        return;
    write_line("Y");
    set_foreground(3);
    if (!door_session.local_mode) {
        send_page_file(ask_protocol(), path);
        return;
    }
    write_text("Enter Path without trailing backslash: ");
    Text target_dir = read_line();
    if (target_dir.empty())
        return;
    if (!copy_file_locally(path, page_file_path(target_dir, visit_file), true))
        return;
    set_colors(10, 0);
    write_line("Done! Press a key.");
    read_key();
}

// Shows, runs or offers visit_file; true when a script handed over a RUN
// target.
bool show_page_file(std::string_view dir)
{
    if (!page_entry_exists(dir, visit_file)) {
        wait_key_message("File not found! Press a key.");
        return false;
    }
    std::string path = page_file_path(dir, visit_file);
    std::string ext = page_file_extension(visit_file);
    if (ext == "SCR")
        return run_script(path);
    if (ext == "ANS" || ext == "TXT" || ext == "ASC")
        show_screen(path);
    else
        offer_download(path);
    return false;
}

} // namespace

void go_to_page()
{
    if (!read_address())
        return;
    if (!find_page(visit_root, visit_page)) {
        wait_key_message("File/directory not found! Press a key.");
        return;
    }
    log_page_visit();
    std::string dir = visit_directory();
    bool chained = false;
    do
        chained = visit_file.empty() ? show_index(dir) : show_page_file(dir);
    while (chained);
}
