// Writing to both sides: the local screen (plain, through the local ANSI
// interpreter while a file is shown, or not at all with the local screen
// off) and, unless the session is local, the remote line.
#include "session/console.h"

#include <string>

#include "platform/dos/console.h"
#include "platform/program.h"
#include "platform/dos/screen.h"
#include "serial/screen/ansi.h"
#include "serial/serial_port.h"
#include "session/door_log.h"
#include "session/door_session.h"

namespace {

// With the local screen off, text only moves the cursor along its row.
void move_local_cursor_right(std::size_t columns)
{
    int width = crt_window_right() - crt_window_left() + 1;
    int column = crt_where_x() + static_cast<int>(columns);
    crt_goto_xy(column > width ? width : column, crt_where_y());
}

void write_local(std::string_view text)
{
    for (char c : text)
        write_local_char(static_cast<std::uint8_t>(c));
}

// Output that cannot leave: say so on the local screen (the caller sees
// nothing any more) and end the door in order.
[[noreturn, gnu::cold, gnu::noinline]] void output_stalled()
{
    local_write_line("");
    local_report_line(serial_layer.stall_reason);
    program_exit(0);
}

// One byte to the caller; output that stalled ends the door.  A byte the
// carrier's loss dropped is noticed at the next write's carrier test.
void send_or_stop(std::uint8_t c)
{
    if (send_char(c) == SendStatus::stalled) [[unlikely]]
        output_stalled();
}

// Tested once per write to the caller, not per byte.
void require_carrier()
{
    if (!carrier_present())
        carrier_lost();
}

// ESC[2J clears the caller's screen; terminals in the ANSI.SYS manner also
// home the cursor with it, VT100-manner ones leave it where it stands.  The
// ESC[H after it homes the cursor on both, and coming last it decides where
// the cursor ends whatever the terminal made of the clear.
constexpr std::string_view clear_and_home = "\x1B[2J\x1B[H";

} // namespace

void write_local_ansi_char(std::uint8_t c)
{
    if (door_session.settings.local_screen_off)
        move_local_cursor_right(1);
    else
        ansi_write_char(c);
}

void write_local_char(std::uint8_t c)
{
    if (door_session.screen.local_ansi)
        write_local_ansi_char(c);
    else if (door_session.settings.local_screen_off)
        move_local_cursor_right(1);
    else
        crt_write_char(c);
}

void send_remote_char(std::uint8_t c)
{
    require_carrier();
    send_or_stop(c);
}

void send_remote(std::string_view text)
{
    require_carrier();
    for (char c : text)
        send_or_stop(static_cast<std::uint8_t>(c));
}

void write_text(std::string_view text)
{
    if (!door_session.line.local_mode)
        send_remote(text);
    write_local(text);
}

void write_char(std::uint8_t c)
{
    if (!door_session.line.local_mode)
        send_remote_char(c);
    write_local_char(c);
}

void write_line(std::string_view text)
{
    if (!door_session.line.local_mode) {
        std::string remote(text);
        remote += "\r\n";
        send_remote(remote);
    }
    if (door_session.settings.local_screen_off) {
        move_local_cursor_right(text.size());
        crt_write("\r\n");
    } else if (door_session.screen.local_ansi) {
        Text local = text;
        local += "\r\n";
        ansi_write_text(local);
    } else {
        crt_write_line(text);
    }
}

void local_write(std::string_view text) { crt_write(text); }

void local_write_line(std::string_view text) { crt_write_line(text); }

void local_notice_line(std::string_view text)
{
    crt_write_line(text);
    door_log("notice", {log_text("text", text)});
}

void local_report_line(std::string_view text)
{
    crt_write_line(text);
    console_report_line(text);
}

void local_report_line(std::string_view text, std::string_view dos_path)
{
    if (dos_path.empty()) {
        local_report_line(text);
        return;
    }
    crt_write_line(text);
    console_report_line(std::string(text) + " (tried " + reported_path(dos_path) + ")");
}

void clear_screen()
{
    if (!door_session.line.local_mode)
        send_remote(clear_and_home);
    if (door_session.settings.local_screen_off) {
        set_local_fore(door_session.settings.status_fore);
        set_local_back(door_session.settings.status_back);
    }
    crt_clr_scr();
    if (door_session.settings.local_screen_off) {
        crt_goto_xy((80 - static_cast<int>(door_session.screen.door_title.size())) / 2, 10);
        crt_write(door_session.screen.door_title);
        crt_goto_xy(26, 12);
        crt_write("Local screen mode turned off.");
        crt_goto_xy(1, 1);
    }
}

void clear_to_eol()
{
    if (!door_session.line.local_mode)
        send_remote("\x1B[K");
    crt_clr_eol();
}

void goto_xy(std::uint16_t column, std::uint16_t row)
{
    crt_goto_xy(column, row);
    if (!door_session.line.local_mode)
        send_remote("\x1B[" + std::to_string(row) + ";" + std::to_string(column) + "f");
}

void open_com()
{
    open_line(door_session.line.com_port);
    set_line_speed(door_session.line.locked_baud != 0 ? door_session.line.locked_baud : door_session.line.caller_baud);
    door_session.com.open = true;
}

void close_com()
{
    // At the end of the door the caller's terminal gets its normal colours
    // back, whatever the last screen left in force; then say why output was
    // lost, if it was, and go on ending.
    if (door_session.com.open && carrier_present())
        for (char c : std::string_view("\x1B[0m"))
            send_char(static_cast<std::uint8_t>(c));
    if (door_session.com.open && !drain_output()) {
        local_write_line("");
        local_notice_line(serial_layer.stall_reason);
    }
    close_line(door_session.line.com_port);
    door_session.com.open = false;
}

void carrier_lost()
{
    door_log_end_reason("carrier-lost");
    local_write_line("");
    local_write_line("Carrier Dropped, returning to BBS.");
    program_exit(0);
}
