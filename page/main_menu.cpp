#include "page/main_menu.h"

#include <string>

#include "page/accounts.h"
#include "page/browse.h"
#include "page/data_files.h"
#include "page/page_screen.h"
#include "page/plugins.h"
#include "page/script.h"
#include "platform/dos/dos.h"
#include "platform/program.h"
#include "platform/dos/screen.h"
#include "session/console.h"
#include "session/door_log.h"
#include "session/door_session.h"
#include "session/line_input.h"

namespace {

// The key read_key gives after a sysop chat: the menu is drawn again.
constexpr std::uint8_t key_after_chat = 3;

// "  (" key ")" rest, in colours 9, 11, 9 and 3.
void show_menu_entry(char key, std::string_view rest)
{
    set_foreground(9);
    write_text("  (");
    set_foreground(11);
    write_char(static_cast<std::uint8_t>(key));
    set_foreground(9);
    write_text(")");
    set_foreground(3);
    write_line(rest);
}

void show_main_menu(const Account& account)
{
    show_page_header("Main Menu");
    set_colors(9, 0);
    write_line("");
    show_menu_entry('G', "o to a page");
    show_menu_entry('C', account.has_account ? "hange your setup" : "reate an account");
    show_menu_entry('H', "elp");
    set_foreground(9);
    write_text("  (");
    show_plugin_entries();
    set_foreground(14);
    write_text("Q");
    set_foreground(9);
    write_text(")");
    set_foreground(3);
    write_line("uit");
    show_command_prompt();
}

// A run that follows a plug-in finds out.bat, which the sysop's batch file
// has run by now.
bool returned_from_plugin()
{
    SearchRec found;
    if (find_first("out.bat", attr_archive, found) != dos_ok)
        return false;
    io_check(dos_erase("out.bat"));
    return true;
}

} // namespace

PageService page_service_startup()
{
    crt_clr_scr();
    local_write("  " + std::string(program_name) + " ");
    local_write(program_version);
    local_write_line("");
    local_write_line(" \xFE Vistrel started!");
    local_write_line(" \xFE Loading Important Files");
    PageService service;
    service.config = load_config();
    service.page_roots = load_page_roots();
    open_user_file();
    return service;
}

void run_main_menu(PageService& service)
{
    set_door_title(version_line());
    set_colors(7, 0);
    clear_screen();
    if (!returned_from_plugin())
        show_title_screen();
    service.account = find_caller_account(door_session.caller.full_name,
                                          std::string(door_session.caller.first_name.view()) + " " +
                                              std::string(door_session.caller.last_name.view()));
    for (;;)
        main_menu_once(service);
}

void main_menu_once(PageService& service)
{
    show_main_menu(service.account);
    std::uint8_t menu_key = read_key();
    switch (menu_key) {
    case 'G':
    case 'g':
        go_to_page(service.config, service.page_roots);
        break;
    case 'C':
    case 'c':
        if (service.account.has_account)
            show_personal_setup(service.config, service.account);
        else
            create_account(service.page_roots, service.account);
        break;
    case 'H':
    case 'h':
        show_help();
        break;
    case 'Q':
    case 'q':
        quit_door();
    case key_after_chat:
        break;
    default:
        start_plugin(menu_key);
        break;
    }
}

void show_title_screen()
{
    write_line("");
    write_line("");
    set_colors(11, 0);
    write_line("                               " + version_line());
    write_line("");
    write_line("");
    write_line("");
    set_colors(15, 0);
    write_line("                               Press a key");
    read_key();
    clear_screen();
}

void show_help()
{
    show_file("vlhelp.ans");
    set_foreground(15);
    write_text("Press a key");
    read_key();
    show_page_header("Help");
    write_line("");
    set_foreground(7);
    run_help_scripts();
}

void quit_door()
{
    door_log_end_reason("quit");
    clear_screen();
    set_colors(15, 0);
    write_line("Bye!");
    program_exit(0);
}
