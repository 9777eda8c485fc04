// The DOS and multitasker interrupts of the virtual PC: INT 21h (version,
// true version, vectors, time of day, the DESQview probe), INT 2Fh (Windows
// probe, release time slice), INT 15h (DESQview pause) and INT 28h (idle).
// What the probes find is set by DOORPC_DOS_VERSION and DOORPC_MULTITASKER.
// The three idle calls wait on the host as long as the program lets them:
// until its next work is due, or a device has some.
#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/host/host_wait.h"
#include "platform/dos/interrupts.h"
#include "platform/host/program_end.h"

namespace {

enum class Multitasker { none, desqview, windows, os2, nt };

struct DosState {
    std::uint8_t major = 6;
    std::uint8_t minor = 22;
    Multitasker multitasker = Multitasker::none;
};

DosState dos;

constexpr std::uint8_t os2_major = 20; // an OS/2 2.x DOS session
constexpr std::uint8_t os2_minor = 30;
constexpr std::uint16_t nt_true_version = 0x3205; // 5.50
constexpr std::uint16_t desqview_version = 0x023F; // 2.63
constexpr std::uint8_t windows_major = 3, windows_minor = 10;

DosState state_from_settings()
{
    DosState s;
    std::string version = dos_get_env("DOORPC_DOS_VERSION");
    if (!version.empty()) {
        std::size_t dot = version.find('.');
        s.major = static_cast<std::uint8_t>(parse_number(std::string_view(version).substr(0, dot)));
        std::string_view minor = dot == std::string::npos ? std::string_view() : std::string_view(version).substr(dot + 1);
        // "6.2" is 6.20, as DOS counts hundredths
        s.minor = static_cast<std::uint8_t>(parse_number(minor) * (minor.size() == 1 ? 10 : 1));
    }
    std::string kind = dos_get_env("DOORPC_MULTITASKER");
    if (ascii_iequal(kind, "desqview"))
        s.multitasker = Multitasker::desqview;
    else if (ascii_iequal(kind, "windows"))
        s.multitasker = Multitasker::windows;
    else if (ascii_iequal(kind, "os2"))
        s.multitasker = Multitasker::os2;
    else if (ascii_iequal(kind, "nt"))
        s.multitasker = Multitasker::nt;
    return s;
}

void fail(Registers& r, std::uint8_t error)
{
    r.ax = error;
    r.flags |= carry_flag;
}

// INT 21h, the DOS functions the door asks for.
void dos_interrupt(Registers& r)
{
    r.flags &= static_cast<std::uint16_t>(~carry_flag);
    switch (r.ah()) {
    case 0x25: // set interrupt vector AL to *far_pointer
        if (r.far_pointer)
            set_vector(r.al(), *static_cast<const InterruptVector*>(r.far_pointer));
        break;
    case 0x2B: // set date; with CX:DX = "DESQ" the DESQview installation check
        if (r.al() == 0x01 && r.cx == 0x4445 && r.dx == 0x5351 && dos.multitasker == Multitasker::desqview) {
            r.set_al(0);
            r.bx = desqview_version;
        } else {
            r.set_al(0xFF); // not a valid date
        }
        break;
    case 0x2C: { // get time: CH hour, CL minute, DH second, DL hundredths
        std::uint16_t h, m, s, c;
        dos_get_time(h, m, s, c);
        r.set_ch(static_cast<std::uint8_t>(h));
        r.set_cl(static_cast<std::uint8_t>(m));
        r.set_dh(static_cast<std::uint8_t>(s));
        r.set_dl(static_cast<std::uint8_t>(c));
        break;
    }
    case 0x30: // get version: AL major, AH minor
        if (dos.multitasker == Multitasker::os2) {
            r.set_al(os2_major);
            r.set_ah(os2_minor);
        } else {
            r.set_al(dos.major);
            r.set_ah(dos.minor);
        }
        r.bx = 0;
        r.cx = 0;
        break;
    case 0x33: // AL=06h: true version, BL major, BH minor (DOS 5 and later)
        if (r.al() == 0x06 && dos.major >= 5 && dos.multitasker != Multitasker::os2) {
            if (dos.multitasker == Multitasker::nt) {
                r.bx = nt_true_version;
            } else {
                r.set_bl(dos.major);
                r.set_bh(dos.minor);
            }
            r.dx = 0;
        } else {
            r.set_al(0xFF);
        }
        break;
    case 0x35: // get interrupt vector AL into *far_pointer
        if (r.far_pointer)
            *static_cast<InterruptVector*>(r.far_pointer) = get_vector(r.al());
        break;
    default:
        fail(r, 0x01); // invalid function
        break;
    }
}

// INT 2Fh, the multiplex interrupt: the Windows probe and time slices.
void multiplex_interrupt(Registers& r)
{
    switch (r.ax) {
    case 0x1600: // Windows enhanced mode installation check
        if (dos.multitasker == Multitasker::windows) {
            r.set_al(windows_major);
            r.set_ah(windows_minor);
        } else {
            r.set_al(0);
        }
        break;
    case 0x1680: // release the current virtual machine's time slice
        host_idle();
        r.set_al(0);
        break;
    default:
        break; // no other multiplex handler is installed
    }
}

// INT 15h, the functions DESQview adds: pause and its stack switch.
void system_interrupt(Registers& r)
{
    r.flags &= static_cast<std::uint16_t>(~carry_flag);
    switch (r.ax) {
    case 0x1000: // pause
        host_idle();
        break;
    case 0x101A: // switch to DESQview's stack
    case 0x1025: // and back
        break;
    default:
        r.set_ah(0x86); // function not supported
        r.flags |= carry_flag;
        break;
    }
}

void idle_interrupt(Registers&) { host_idle(); }

} // namespace

void dos_idle_until_second(std::int32_t n)
{
    long long now_ms = host_now_ms();
    host_idle_until(n < 0 ? -1 : n == 0 ? now_ms : now_ms + dos_clock_host_ms_until_second(n));
}

void dos_idle_brief() { host_idle_brief(); }

void dos_install()
{
    dos_close_all_fds();
    add_platform_restore(dos_close_all_fds);
    dos = state_from_settings();
    dos_idle_brief();
    set_vector(0x21, dos_interrupt);
    set_vector(0x2F, multiplex_interrupt);
    set_vector(0x15, system_interrupt);
    set_vector(0x28, idle_interrupt);
}
