// The page contents screen of the page's owner.
#include "page/contents.h"

#include "page/data_files.h"
#include "page/page_files.h"
#include "page/page_paths.h"
#include "page/page_screen.h"
#include "platform/dos/dos.h"
#include "session/console.h"
#include "session/door_session.h"
#include "session/line_input.h"

namespace {

enum class Next { contents_screen, setup_screen };

std::string page_directory(const UserRecord& user)
{
    return page_file_path(user.page_root.view(), user.page_name.view());
}

std::int64_t allowance_bytes(const UserRecord& user)
{
    return static_cast<std::int64_t>(user.max_space_kb) * 1024;
}

void option_entry(std::string_view open, char key, std::uint8_t key_colour, std::string_view rest)
{
    set_foreground(9);
    write_text(open);
    set_foreground(key_colour);
    write_char(static_cast<std::uint8_t>(key));
    set_foreground(9);
    write_text(")");
    set_foreground(3);
    write_text(rest);
}

// Draws the screen; returns the space used by the page's files.
std::int64_t draw_contents_screen(const UserRecord& user, std::string_view dir)
{
    show_page_header("Modifying Page Contents");
    write_line("");
    set_foreground(15);
    write_line("You currently have the following files in your directory:");
    show_file_names(list_page_files(dir, check_session));
    set_foreground(15);
    std::int64_t used = space_used(dir, check_session);
    door_output() << "Space Used: " << used << " bytes" << door_line_end;
    door_output() << "Space Left: " << allowance_bytes(user) - used << " bytes" << door_line_end;
    set_foreground(11);
    write_text("Options: ");
    option_entry("(", 'U', 11, "pload a file, ");
    option_entry("(", 'D', 11, "ownload a file,");
    option_entry(" (", 'E', 11, "rase a file, ");
    option_entry("(", 'Q', 14, "uit");
    write_line("");
    show_command_prompt();
    return used;
}

char read_option()
{
    for (;;) {
        std::uint8_t k = read_key();
        if (k >= 'a' && k <= 'z')
            k = static_cast<std::uint8_t>(k - 'a' + 'A');
        if (k == 'U' || k == 'D' || k == 'E' || k == 'Q')
            return static_cast<char>(k);
    }
}

// Reads a file name of the page; empty when the owner typed nothing or a
// name that is refused (after its message).
Text read_file_name(std::string_view dir)
{
    set_foreground(15);
    write_line("");
    write_text("Filename: ");
    Text name = read_line();
    if (name.empty() || is_page_file_name(dir, name))
        return name;
    set_foreground(12);
    write_line("Invalid characters in filename.  Press a key.");
    read_key();
    return {};
}

// The local session's directory on the other side of a copy; empty aborts.
Text read_local_directory()
{
    write_text("Enter Path without trailing backslash: ");
    return read_line();
}

void done_and_wait()
{
    set_colors(10, 0);
    write_line("Done! Press a key.");
    read_key();
}

// True when a new file of that name would take the page past the most
// entries it may hold; the owner is told so.
bool page_is_full(std::string_view dir, std::string_view name)
{
    const std::int32_t most = door_session.settings.max_page_files;
    if (page_entry_exists(dir, name) || page_entry_count(dir, check_session) < most)
        return false;
    std::string line = "Your page holds " + std::to_string(most) +
                       " files, the most it may hold: erase one first.  Press a key.";
    show_error_and_wait(line);
    return true;
}

Next upload(const Config& config, const UserRecord& user, std::string_view dir, std::int64_t used)
{
    if (remove_left_scratch(dir))
        used = space_used(dir, check_session);
    Text name = read_file_name(dir);
    if (name.empty() || page_is_full(dir, name))
        return Next::contents_screen;
    set_foreground(3);
    // A new copy of a file replaces the old one: the old one's space is
    // the new one's to take.
    std::int64_t space_left = allowance_bytes(user) - used + page_file_size(dir, name);
    if (!door_session.line.local_mode) {
        receive_page_file(config, ask_protocol(), dir, name, space_left);
        return Next::setup_screen;
    }
    write_line("");
    Text source_dir = read_local_directory();
    if (source_dir.empty() || !copy_file_locally(page_file_path(source_dir, name), page_file_path(dir, name), false))
        return Next::contents_screen;
    keep_upload(dir, name, space_left);
    done_and_wait();
    return Next::contents_screen;
}

Next download(const Config& config, std::string_view dir)
{
    Text name = read_file_name(dir);
    if (name.empty())
        return Next::contents_screen;
    set_foreground(3);
    std::string path = page_file_path(dir, name);
    if (!door_session.line.local_mode) {
        send_page_file(config, ask_protocol(), path);
        return Next::setup_screen;
    }
    Text target_dir = read_local_directory();
    if (target_dir.empty() || !copy_file_locally(path, page_file_path(target_dir, name), false))
        return Next::contents_screen;
    done_and_wait();
    return Next::setup_screen;
}

void erase(std::string_view dir)
{
    Text name = read_file_name(dir);
    if (name.empty())
        return;
    if (!page_file_exists(dir, name)) {
        write_line("File not Found, press a key.");
        read_key();
        return;
    }
    set_foreground(10);
    write_text("Are you sure (y/n)? ");
    std::uint8_t k = read_key();
    if ((k == 'Y' || k == 'y') && dos_erase(page_file_path(dir, name)) != dos_ok) {
        write_line("");
        set_foreground(12);
        write_line("The file could not be erased.  Press a key.");
        read_key();
    }
}

} // namespace

void manage_page_contents(const Config& config, const UserRecord& user)
{
    std::string dir = page_directory(user);
    for (;;) {
        std::int64_t used = draw_contents_screen(user, dir);
        Next next = Next::contents_screen;
        switch (read_option()) {
        case 'U': next = upload(config, user, dir, used); break;
        case 'D': next = download(config, dir); break;
        case 'E': erase(dir); break;
        default: return;
        }
        if (next == Next::setup_screen)
            return;
    }
}
