// The host console: the terminal that shows the local screen and gives the
// keyboard, in raw mode while the program runs; the screen dump that
// DOORPC_SCREEN_DUMP asks for at the end; and, without a terminal, the
// reports of why the program stops on standard error.
#include "platform/dos/console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/com_wires.h"
#include "platform/dos/keyboard.h"
#include "platform/host/program_end.h"
#include "platform/dos/screen.h"
#include "platform/dos/terminal.h"

namespace {

struct Console {
    int in_fd = -1;
    int out_fd = -1;
    bool opened_device = false; // DOORPC_CONSOLE: ours to close
    bool have_termios = false;
    termios saved {};
    bool reports_to_standard_error = false; // a program runs without a console terminal
};

Console console;
void (*report_listener)(std::string_view line) = nullptr;

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            return; // a dead terminal: nothing more to do
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void enter_raw_mode()
{
    if (tcgetattr(console.in_fd, &console.saved) != 0)
        return;
    console.have_termios = true;
    termios raw = console.saved;
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT));
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(console.in_fd, TCSANOW, &raw);
}

void write_screen_dump()
{
    const char* path = std::getenv("DOORPC_SCREEN_DUMP");
    if (path == nullptr || *path == '\0')
        return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    write_all(fd, screen_dump_text());
    ::close(fd);
}

// The shell's prompt comes on the row after the program's last text, and
// the screen stays as it stands: a line end on the bottom row would scroll
// the last message away.  Only a cursor in the middle of the bottom row
// needs the line end.
std::string prompt_position()
{
    int row = screen_cursor_row() + (screen_cursor_column() > 1 ? 1 : 0);
    if (row > screen_height)
        return "\x1b[" + std::to_string(screen_height) + ";1H\r\n";
    return "\x1b[" + std::to_string(row) + ";1H";
}

void stop_reports() { console.reports_to_standard_error = false; }

} // namespace

void console_open()
{
    if (console.out_fd >= 0)
        return;
    add_platform_restore(write_screen_dump);
    add_platform_restore(stop_reports);
    const char* device = std::getenv("DOORPC_CONSOLE");
    if (device != nullptr && *device != '\0') {
        int fd = ::open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
        console.in_fd = console.out_fd = fd;
        console.opened_device = fd >= 0;
    } else if (isatty(0) && isatty(1) && !com_setting_is_stdio()) {
        console.in_fd = 0;
        console.out_fd = 1;
    }
    if (console.out_fd < 0) {
        console.reports_to_standard_error = true;
        return;
    }
    enter_raw_mode();
    write_all(console.out_fd, "\x1b[H\x1b[2J"); // nothing of the shell's left beside the screen
    keyboard_attach(console.in_fd);
    terminal_attach(console.out_fd);
    add_platform_restore(console_restore);
}

bool console_present() { return console.out_fd >= 0 && terminal_attached(); }

void console_restore()
{
    if (console.out_fd < 0)
        return;
    terminal_draw();
    keyboard_attach(-1);
    terminal_attach(-1);
    if (console.have_termios)
        tcsetattr(console.in_fd, TCSADRAIN, &console.saved);
    // Plain colours, the cursor shown, and the shell's prompt below the last text.
    write_all(console.out_fd, "\x1b[0m\x1b[?25h" + prompt_position());
    if (console.opened_device)
        ::close(console.in_fd);
    console = Console{};
}

void console_set_report_listener(void (*listener)(std::string_view line)) { report_listener = listener; }

void console_report_line(std::string_view line)
{
    if (report_listener != nullptr)
        report_listener(line);
    if (!console.reports_to_standard_error || console_present() || serial_line_is(STDERR_FILENO))
        return;
    std::string text;
    for (char c : line)
        text += cp437_to_utf8(static_cast<std::uint8_t>(c));
    text += '\n';
    write_all(STDERR_FILENO, text);
}
