#include "setup/setup_program.h"

#include <cstdint>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/interrupts.h"
#include "platform/program.h"
#include "platform/dos/screen.h"

namespace {

// "0.04 ß4" in code page 437.
constexpr std::string_view version_text = "0.04 \xE1"
                                          "4";

constexpr std::uint8_t key_backspace = 8;
constexpr std::uint8_t key_enter = 13;

void write(std::string_view text) { crt_write(text); }
void write_line(std::string_view text) { crt_write_line(text); }

void set_text_color(std::uint8_t color)
{
    crt_set_text_attr(static_cast<std::uint8_t>((crt_text_attr() & 0xF0) | color));
}

// One key through the keyboard BIOS; an extended key (AL 0, the scan code
// in AH) is given as 0, a key that selects nothing, so that no scan code is
// taken for a letter.
std::uint8_t read_one_key()
{
    Registers regs;
    regs.set_ah(0x00);
    intr(0x16, regs);
    return regs.al();
}

// A whole line typed at the keyboard, with echo and backspace, ended by Enter.
Text read_console_line()
{
    Text line;
    for (std::uint8_t key = read_one_key(); key != key_enter; key = read_one_key()) {
        if (key == key_backspace) {
            if (!line.empty()) {
                line.pop_back();
                write("\b \b");
            }
        } else if (key >= ' ' && !line.full()) {
            line += static_cast<char>(key);
            crt_write_char(key);
        }
    }
    write_line("");
    return line;
}

std::uint8_t upper(std::uint8_t key) { return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - 32) : key; }

// Clears the screen and reads config.dat; false when the open or a read failed.
bool load_settings(SetupSettings& settings)
{
    crt_clr_scr();
    write("Vistrel setup... Ideally written for Vistrel ");
    write_line(version_text);
    write_line("");
    write("Opening Config.Dat...");
    TextFile file;
    if (text_open_read(file, "config.dat") != dos_ok)
        return false;
    for (Text* setting : {&settings.sysop_name, &settings.bbs_name, &settings.locked_baud, &settings.com_port}) {
        if (text_read_line(file, *setting) != dos_ok) {
            text_close(file);
            return false;
        }
    }
    text_close(file);
    write_line("OK");
    return true;
}

// The file could not be read: offers to create it with the defaults.
void creation_dialogue()
{
    write_line("PROBLEM!");
    write_line("There was an error opening the config.dat file.  If you have never");
    write_line("run setup before, press \"Y\" at the following question.  Otherwise");
    write_line("you may press \"N\" to quit or \"Y\" to re-create.");
    write_line("");
    for (;;) {
        write("Do you want to create a new config.dat file (Y/N): ");
        std::uint8_t key = read_one_key();
        if (upper(key) != 'Y' && upper(key) != 'N') {
            write_line("");
            write_line("Enter Y for yes or N for no.");
            continue;
        }
        crt_write_char(key);
        write_line("");
        if (upper(key) == 'N')
            program_exit(0);
        write_config_file("config.dat", setup_defaults);
        return;
    }
}

void show_menu(const SetupSettings& settings)
{
    write_line("");
    write_line("A> Sysop Name     : " + settings.sysop_name.str());
    write_line("B> BBS Name       : " + settings.bbs_name.str());
    bool locked = settings.locked_baud.view() != "0";
    write_line("C> Locked Baudrate: " + (locked ? settings.locked_baud.str() : std::string("Not locked")));
    write_line("D> Com Port       : " + settings.com_port.str());
    write_line("\xA8> User Edit/New User Defaults (use ROLVEK.EXE)");
    write_line("Q> Save&Quit");
    write_line("");
}

// The highest locked rate: an 8250's fastest (divisor 1), where the door's
// own driver stops too.
constexpr long highest_locked_baud = 115200;

// What a menu letter edits.  The locked rate and the com port reach the
// transfer command lines, so they take only a whole number in their range
// and the line that says so is shown otherwise; the names take any text.
struct MenuSetting {
    Text* setting = nullptr;
    std::string_view prompt;
    std::string expected; // empty: any text
    long lowest = 0;
    long highest = 0;
};

// The setting that a menu letter selects; no setting for other keys.
MenuSetting chosen_setting(SetupSettings& settings, std::uint8_t letter)
{
    switch (letter) {
    case 'A': return {&settings.sysop_name, "Enter the Sysop's Name: "};
    case 'B': return {&settings.bbs_name, "Enter the BBS Name: "};
    case 'C':
        return {&settings.locked_baud, "Enter the locked baud rate (0 if not locked): ",
                "Enter a number from 0 to " + std::to_string(highest_locked_baud) + " (0 if not locked).", 0,
                highest_locked_baud};
    case 'D': return {&settings.com_port, "Enter the comport to use: ", "Enter a number from 1 to 4.", 1, 4};
    default: return {};
    }
}

// The decimal number of the answer (spaces around it allowed) when it lies
// in lowest..highest, as plain digits ("038400" gives "38400"); empty otherwise.
std::string number_in_range(std::string_view answer, long lowest, long highest)
{
    const std::size_t first = answer.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    answer = answer.substr(first, answer.find_last_not_of(' ') + 1 - first);
    long value = 0;
    for (char c : answer) {
        if (c < '0' || c > '9')
            return {};
        value = value * 10 + (c - '0');
        if (value > highest)
            return {};
    }
    return value < lowest ? std::string() : std::to_string(value);
}

// Prompts and reads the setting, again after every answer it cannot take.
void edit_setting(const MenuSetting& entry)
{
    for (;;) {
        write(entry.prompt);
        const Text answer = read_console_line();
        if (entry.expected.empty()) {
            *entry.setting = answer;
            return;
        }
        const std::string number = number_in_range(answer, entry.lowest, entry.highest);
        if (!number.empty()) {
            *entry.setting = number;
            return;
        }
        write_line(entry.expected);
    }
}

[[noreturn]] void save_and_quit(const SetupSettings& settings)
{
    write_config_file("Config.dat", settings);
    write_line("Finished.");
    write_line("");
    set_text_color(15);
    write_line("Please note that although a FOSSIL driver is NOT required, if you plan to");
    write_line("use the default transfer protocol program with non-standard comports it");
    write_line("IS required to use a FOSSIL.  (besides, I don't think anyone uses direct");
    write_line("communications anymore.)");
    set_text_color(7);
    program_exit(0);
}

} // namespace

void write_config_file(std::string_view name, const SetupSettings& settings)
{
    TextFile file;
    io_check(text_create(file, name));
    for (const Text* setting : {&settings.sysop_name, &settings.bbs_name, &settings.locked_baud, &settings.com_port})
        io_check(text_write_line(file, *setting));
    io_check(text_close(file));
}

void run_setup()
{
    SetupSettings settings;
    while (!load_settings(settings))
        creation_dialogue();
    for (;;) {
        show_menu(settings);
        write("Enter the letter of your option: ");
        std::uint8_t letter = upper(read_one_key());
        const MenuSetting entry = chosen_setting(settings, letter);
        if (entry.setting) {
            crt_write_char(letter);
            write_line("");
            edit_setting(entry);
        } else if (letter == 'Q') {
            write_line("Q");
            save_and_quit(settings);
        }
    }
}
