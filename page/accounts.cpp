#include "page/accounts.h"

#include <string>

#include "page/contents.h"
#include "page/data_files.h"
#include "page/page_log.h"
#include "page/page_paths.h"
#include "page/page_screen.h"
#include "platform/dos/dos.h"
#include "session/console.h"
#include "session/door_session.h"
#include "session/line_input.h"

namespace {

constexpr std::size_t page_root_column = 40;

bool is_yes(std::uint8_t key) { return key == 'Y' || key == 'y'; }

// A dot would make the name look like a file with an extension, which the
// address lookup never finds; the others would let the page directory
// leave its page root or mean something else to DOS.
bool has_invalid_characters(std::string_view name)
{
    for (char c : name)
        if (c == '.' || !is_file_name_char(c))
            return true;
    return false;
}

void refuse_taken_name()
{
    set_foreground(12);
    write_line("");
    write_line("That username is already used.  Press a key.");
    read_key();
}

// The 20 slots in two 40-character columns, with no line breaks of their own.
void show_page_root_list(const PageRoots& page_roots)
{
    for (std::size_t n = 1; n <= page_root_slots; ++n) {
        const Text& root = page_roots[n - 1];
        if (root.empty()) {
            write_text(std::string(page_root_column, ' '));
            continue;
        }
        std::string entry = "     ";
        entry += n < 10 ? " " : "";
        entry += decimal_text(static_cast<std::int64_t>(n));
        entry += ". ";
        entry += root.view();
        if (entry.size() < page_root_column)
            entry.append(page_root_column - entry.size(), ' ');
        write_text(entry);
    }
}

// Asks for a page name until the caller confirms one; empty when the
// dialogue ended with its message.
Text ask_page_name()
{
    for (;;) {
        set_foreground(15);
        write_line("");
        write_text("Enter a user name to use in Vistrel(max 8 char): ");
        set_foreground(14);
        Text candidate = read_field(8, false);
        if (has_invalid_characters(candidate)) {
            show_error_and_wait("Invalid characters in username.  Press a key.");
            return {};
        }
        if (candidate.empty()) {
            write_line("Aborted.");
            return {};
        }
        if (dos_is_device_name(candidate)) {
            show_error_and_wait("That username is reserved.  Press a key.");
            return {};
        }
        set_foreground(10);
        write_text("OK (Y/N)? ");
        if (is_yes(read_key()))
            return candidate;
    }
}

// Asks for a page root until the caller confirms one; 0 when the dialogue
// ended with its message.
std::size_t ask_page_root(const PageRoots& page_roots)
{
    for (;;) {
        write_line("");
        set_foreground(15);
        write_line("Choose a directory from the list below: ");
        show_page_root_list(page_roots);
        write_line("");
        write_text("Choose a directory by number from the above list: ");
        std::int16_t number = read_number();
        if (number < 1 || number > static_cast<std::int16_t>(page_root_slots)) {
            write_line("Invalid number.");
            return 0;
        }
        auto slot = static_cast<std::size_t>(number);
        if (page_roots[slot - 1].empty()) {
            write_line("That directory is nonexistant.");
            return 0;
        }
        set_foreground(10);
        write_text("OK (Y/N)? ");
        if (is_yes(read_key()))
            return slot;
    }
}

void ask_themes(UserRecord& user)
{
    set_foreground(7);
    write_line("");
    write_line("You may enter a theme for your page. You have three lines and can");
    write_line("change this at any time in the future. Max 40 characters per line");
    set_foreground(7);
    write_text(":");
    set_foreground(15);
    user.theme1 = read_field(40, true, InputRule::free_text);
    set_colors(7, 0);
    write_text(":");
    set_colors(15, 0);
    user.theme2 = read_field(40, true, InputRule::free_text);
    set_colors(7, 0);
    write_text(":");
    set_colors(15, 0);
    user.theme3 = read_field(40, true, InputRule::free_text);
}

std::string page_directory(const UserRecord& user) { return page_file_path(user.page_root, user.page_name); }

// Runs with user.dat locked, so that no other node takes the name meanwhile.
bool make_page_directory(const UserRecord& user) { return dos_make_dir(page_directory(user)) == dos_ok; }
void remove_page_directory(const UserRecord& user) { dos_remove_dir(page_directory(user)); }

void show_setup_screen(const UserRecord& user)
{
    show_page_header("Setup");
    write_line("");
    set_foreground(15);
    door_output() << "You are " << user.page_name << "." << door_line_end;
    door_output() << "Your page is located at " << upper_case(user.page_root) << "/"
                  << upper_case(user.page_name) << "." << door_line_end;
    door_output() << "You have a maximum usage space of " << user.max_space_kb << " kb."
                  << door_line_end;
    write_line("");
    std::string_view theme_texts[] = {user.theme1, user.theme2, user.theme3};
    for (int n = 0; n < 3; ++n) {
        set_colors(10, 0);
        write_text(std::string(1, static_cast<char>('A' + n)) + "> ");
        set_foreground(11);
        door_output() << "Theme (Line " << n + 1 << "): " << theme_texts[n] << door_line_end;
    }
    set_colors(10, 0);
    write_text("D> ");
    set_foreground(11);
    door_output() << "Note          : " << user.note << door_line_end;
    write_line("");
    set_foreground(10);
    write_text("M> ");
    set_foreground(14);
    write_line("Modify Page Contents");
    set_foreground(10);
    write_text("Q> ");
    set_foreground(14);
    write_line("Quit");
}

std::uint8_t read_setup_key()
{
    for (;;) {
        std::uint8_t key = read_key();
        if (key >= 'a' && key <= 'z')
            key = static_cast<std::uint8_t>(key - 'a' + 'A');
        if (std::string_view("ABCDMQ").find(static_cast<char>(key)) != std::string_view::npos)
            return key;
    }
}

void edit_theme(BoundedText<40>& theme, char line)
{
    set_foreground(7);
    write_text(std::string("Theme (line ") + line + "): ");
    set_foreground(15);
    theme = read_field(40, true, InputRule::free_text);
}

} // namespace

void create_account(const PageRoots& page_roots, Account& account)
{
    show_page_header("Account Creation");
    write_line("");
    // A record without a name would be no one's: it could never be found.
    if (record_name_of(door_session.caller.full_name).empty()) {
        show_error_and_wait("The BBS gave no name for you: no account can be made.  Press a key.");
        return;
    }
    UserRecord user = read_user_record(0);
    set_foreground(11);
    write_line("   If you have not yet read the help, please do so, it can actually be useful.");
    write_line("Please answer the following questions:");

    Text candidate = ask_page_name();
    if (candidate.empty())
        return;
    // An early look, so that a taken name is told before the questions; the
    // append checks again with the file locked.
    if (page_name_taken(candidate)) {
        refuse_taken_name();
        return;
    }
    user.page_name = candidate;
    std::size_t slot = ask_page_root(page_roots);
    if (slot == 0)
        return;
    user.page_root = page_roots[slot - 1];
    ask_themes(user);

    set_colors(10, 0);
    write_line("One moment...");
    // The new record is the defaults record (its allowance) with the
    // caller's own fields.
    user.account_flag = whole_name_flag;
    user.date_text = "00/00/00";
    user.reserved_text.clear();
    user.note.clear();
    user.caller_name = record_name_of(door_session.caller.full_name);
    std::int32_t index = 0;
    switch (append_new_account(user, index, make_page_directory, remove_page_directory)) {
    case AppendResult::name_taken:
        refuse_taken_name();
        return;
    case AppendResult::refused:
        show_error_and_wait("Your page directory could not be created.  Press a key.");
        return;
    case AppendResult::appended:
        break;
    }
    account = {true, index, user};
    log_account_created(account);
    set_foreground(11);
    write_line("Your information has been saved.  You can configure/view this");
    write_line("information by choosing \"Change Setup\" from the main menu.");
    write_line("Press a key when ready");
    read_key();
}

void show_personal_setup(const Config& config, Account& account)
{
    UserRecord& user = account.user;
    for (;;) {
        show_setup_screen(user);
        switch (read_setup_key()) {
        case 'A':
            edit_theme(user.theme1, '1');
            break;
        case 'B':
            edit_theme(user.theme2, '2');
            break;
        case 'C':
            edit_theme(user.theme3, '3');
            break;
        case 'D':
            set_foreground(7);
            write_text("Note: ");
            set_foreground(15);
            user.note = read_line(InputRule::free_text);
            break;
        case 'M':
            manage_page_contents(config, user);
            break;
        case 'Q':
            write_setup_fields(account.user_index, user);
            return;
        }
    }
}
