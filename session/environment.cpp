// Multitasker detection through the DOS and multiplexer interrupts, the RIP
// terminal query, and the environment line of the local screen.
#include "session/environment.h"

#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/interrupts.h"
#include "serial/serial_port.h"
#include "session/console.h"
#include "session/door_session.h"
#include "session/hooks.h"

namespace {

constexpr std::uint8_t int_dos = 0x21;
constexpr std::uint8_t int_multiplex = 0x2F;

// RIP probe timing: a first wait, then up to 667 passes of 2 ms.
constexpr std::uint16_t rip_first_wait_ms = 222;
constexpr std::uint16_t rip_pass_wait_ms = 2;
constexpr int rip_last_pass = 666;
constexpr int rip_most_bytes = 13;

std::uint8_t dos_major_version()
{
    Registers r;
    r.ax = 0x3000;
    intr(int_dos, r);
    return r.al();
}

bool desqview_present()
{
    Registers r;
    r.ax = 0x2B01; // set date with CX:DX = "DESQ": DESQview answers, DOS refuses (FFh)
    r.cx = 0x4445;
    r.dx = 0x5351;
    intr(int_dos, r);
    return r.al() != 0xFF;
}

bool windows_enhanced_present()
{
    Registers r;
    r.ax = 0x1600;
    intr(int_multiplex, r);
    const std::uint8_t al = r.al();
    return al != 0x00 && al != 0x01 && al != 0x80 && al != 0xFF;
}

// BX = 3205h (5.50) means a Windows NT DOS box; BL is the true major version.
void true_dos_version(bool& windows_nt, std::uint8_t& true_major)
{
    Registers r;
    r.ax = 0x3306;
    intr(int_dos, r);
    windows_nt = r.bx == 0x3205;
    true_major = r.bl();
}

} // namespace

void detect_multitasker()
{
    const std::uint8_t major = dos_major_version();
    const bool os2 = major == 10 || major == 20;
    const bool desqview = !os2 && desqview_present();
    const bool windows = !os2 && !desqview && windows_enhanced_present();
    bool windows_nt = false;
    std::uint8_t true_major = 0;
    if (!os2 && !desqview && !windows && major >= 5 && major <= 9)
        true_dos_version(windows_nt, true_major);

    std::uint8_t& kind = door_session.input.multitasker_kind;
    if (desqview)
        kind = kind_desqview;
    else if (windows)
        kind = kind_windows;
    else if (os2)
        kind = kind_os2;
    else if (windows_nt)
        kind = kind_windows_nt;
    else if (true_major >= 5)
        kind = kind_dos5_network;
    else
        kind = kind_none;
}

void settle_multitasker(bool network_time_slice)
{
    std::uint8_t& kind = door_session.input.multitasker_kind;
    if (!network_time_slice && kind == kind_dos5_network)
        kind = kind_dos5;
}

std::string_view multitasker_name(std::uint8_t kind)
{
    switch (kind) {
    case kind_desqview: return "DESQview Detected";
    case kind_windows: return "Windows 3.xx Detected";
    case kind_os2: return "OS/2 Detected. Good!";
    case kind_windows_nt: return "Win/NT Detected";
    case kind_dos5_network: return "Dos 5.0 with Network Detected";
    case kind_dos5: return "Dos 5.0+ Detected";
    default: return "No Multiplexer Detected";
    }
}

bool detect_rip()
{
    DoorSession& s = door_session;
    if (s.line.local_mode || s.settings.skip_rip_probe)
        return false;
    send_remote("\x1B[0;30m\r\n");
    local_write_line("");
    local_write_line("Checking for RIP");
    send_remote("\x1B[!");
    dos_delay(rip_first_wait_ms);

    std::string answer;
    int passes = 0;
    int received = 0;
    s.input.last_key_remote = false;
    do {
        ++passes;
        if (!carrier_present())
            carrier_lost();
        std::uint8_t byte = 0;
        if (char_waiting()) {
            receive_char(byte);
            s.input.last_key_remote = true;
        }
        if (byte != 0) {
            answer += static_cast<char>(byte);
            ++received;
        } else if (passes % 50 == 0) {
            give_time_slice();
        }
        dos_delay(rip_pass_wait_ms);
    } while (passes <= rip_last_pass && received <= rip_most_bytes);

    const bool rip = answer.starts_with("RIP");
    if (rip) {
        local_write_line("Rip Detected");
        if (char_waiting()) {
            std::uint8_t discarded = 0;
            receive_char(discarded);
        }
    }
    write_line("");
    return rip;
}

void show_environment(std::string_view driver_info)
{
    set_colors(2, 0);
    local_write_line(multitasker_name(door_session.input.multitasker_kind));
    if (door_session.line.use_fossil || door_session.line.use_digiboard) {
        set_foreground(10);
        local_write_line(driver_info);
    }
    set_colors(7, 0);
    give_time_slice();
}
