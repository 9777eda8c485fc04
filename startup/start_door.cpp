// The kit's start-up, in the order the session record needs it, and the
// handler that puts the line and the screen back in order at every end.
#include "startup/start_door.h"

#include "platform/host/com_wires.h"
#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/interrupts.h"
#include "platform/program.h"
#include "platform/dos/screen.h"
#include "serial/screen/ansi.h"
#include "serial/screen/video.h"
#include "serial/serial_port.h"
#include "serial/uart_driver.h"
#include "session/console.h"
#include "session/door_log.h"
#include "session/door_session.h"
#include "session/environment.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"
#include "startup/plugin_return.h"

namespace {

constexpr std::uint8_t int_video = 0x10;
constexpr std::uint8_t graphics_ansi = 3;
constexpr std::uint8_t graphics_rip = 5;
constexpr std::uint8_t forced_rip = 4;

std::uint8_t current_video_mode()
{
    Registers r;
    r.set_ah(0x0F);
    intr(int_video, r);
    return r.al();
}

void set_video_mode(std::uint8_t mode)
{
    Registers r;
    r.set_ah(0x00);
    r.set_al(mode);
    intr(int_video, r);
}

// Whole screen cleared; the text window leaves the last row to the status line.
void clear_local_screen()
{
    crt_window(1, 1, screen_width, screen_height);
    crt_clr_scr();
    crt_window(1, 1, screen_width, door_session.settings.screen_rows - 1);
}

void set_session_defaults()
{
    DoorSession& s = door_session;
    s.line.use_fossil = false;
    s.line.use_digiboard = false;
    reset_session_state();
    s.settings.screen_rows = 25;
    s.caller.node_number = 1;
    s.settings.status_fore = 7;
    s.settings.status_back = 1;
    s.settings.forced_graphics = 0;
    s.line.com_port = 0;
}

void choose_driver_and_open(Text& driver_info)
{
    if (door_session.line.use_fossil)
        select_fossil_driver(driver_info);
    else if (door_session.line.use_digiboard)
        select_digi_driver(driver_info);
    else
        select_uart_driver();
    open_com();
}

[[noreturn]] void stop_on_line_not_ready()
{
    local_write_line("");
    if (door_session.line.use_fossil) {
        local_report_line("Fossil was not initialized properly! You should change to INTERNAL");
        local_report_line("communications routines.");
    } else if (door_session.line.use_digiboard) {
        local_report_line("DigiDriver was not initialized properly!");
    } else {
        // The local screen shows only the empty line; a host's log is told why.
        console_report_line("ERROR: COM" + decimal_text(door_session.line.com_port) + " could not be opened");
    }
    dos_delay(3000);
    program_exit(0);
}

// The drop file this run read; empty when none was read.
std::string drop_file_read()
{
    const DoorSession& s = door_session;
    if (s.caller.returning_from_plugin)
        return std::string(plugin_return_file_name);
    const DropFileType* type = drop_file_type_by_code(s.caller.drop_file_kind);
    if (type == nullptr || *type->file_name == '\0')
        return {};
    std::string name = type->file_name;
    if (type == &quick_type || type == &rbbs_type)
        name = "DORINFO" + node_suffix(s.caller.node_number) + ".DEF";
    return std::string(s.caller.drop_file_dir.view()) + name;
}

void log_start()
{
    const DoorSession& s = door_session;
    const std::string caller = std::string(s.caller.first_name.view()) + " " + std::string(s.caller.last_name.view());
    const std::string drop_file = drop_file_read();
    door_log("start", {log_text("caller", caller),
                       drop_file.empty() ? log_word("drop_file", "none") : log_path("drop_file", drop_file),
                       log_word("line", s.line.local_mode ? "local" : "COM" + decimal_text(s.line.com_port))});
}

} // namespace

void start_door(std::string_view control_file_name)
{
    DoorSession& s = door_session;
    const Text control_file = control_file_name;
    ansi_reset();
    s.settings.start_video_mode = current_video_mode();

    set_session_defaults();
    clear_local_screen();
    push_exit_handler(door_exit_handler);
    door_log_open();

    get_default_ports(s.line.port_base, s.line.port_irq);
    read_control_file(control_file);

    s.settings.screen_rows = 25;
    clear_local_screen();
    set_local_fore(7);
    set_local_back(0);
    s.settings.default_fore = 7;
    s.settings.default_back = 0;

    start_time_budget();
    read_caller_info();
    set_ports(s.line.port_base, s.line.port_irq);
    if (!s.line.local_mode)
        serial_wire_set_utf8(s.line.com_port, s.line.utf8_line);

    Text driver_info;
    if (!s.line.local_mode) {
        choose_driver_and_open(driver_info);
        if (!serial_layer.line_ready)
            stop_on_line_not_ready();
    }

    if (s.settings.forced_graphics == forced_rip && s.line.local_mode)
        s.caller.graphics_mode = graphics_rip;
    if (s.caller.graphics_mode != graphics_rip && detect_rip())
        s.caller.graphics_mode = graphics_rip;

    reset_current_colors();
    if (s.caller.graphics_mode == graphics_ansi) {
        set_foreground(s.settings.status_fore);
        set_background(s.settings.status_back);
    }
    reset_time_limit();
    s.caller.first_name = upper_case_text(s.caller.first_name);
    s.caller.last_name = upper_case_text(s.caller.last_name);
    // door_output needs no opening: every statement reaches write_text.
    settle_multitasker(s.settings.network_time_slice);
    show_environment(driver_info);
    log_start();
}

void door_exit_handler()
{
    if (!door_session.line.local_mode)
        close_com();
    // After the line's last words, so that the end line stays the last.
    door_log_end();
    if (current_video_mode() != door_session.settings.start_video_mode)
        set_video_mode(static_cast<std::uint8_t>(door_session.settings.start_video_mode));
    cursor_on();
    // The program's end-of-run chain goes on with the handlers installed before this one.
}

void start_door_units()
{
    uart_driver_start();
    serial_layer_start();
    detect_multitasker();
}
