// What the door runs under and what the caller's terminal understands: the
// multitasker (found once at program start) and the RIP graphics probe.
#pragma once

#include <cstdint>
#include <string_view>

// door_session.input.multitasker_kind values.
enum MultitaskerKind : std::uint8_t {
    kind_none = 0,
    kind_desqview = 1,
    kind_windows = 2,
    kind_os2 = 3,
    kind_windows_nt = 4,
    kind_dos5_network = 5, // DOS 5 or later, time slices given as on a network
    kind_dos5 = 6,
};

// Sets door_session.input.multitasker_kind from the DOS, DESQview, Windows and
// OS/2 probes.
void detect_multitasker();

// Without the network time-slice setting (/W), a DOS 5 network found by the
// probes counts as plain DOS 5.
void settle_multitasker(bool network_time_slice);

// Asks the remote terminal whether it speaks RIP; false at once, with
// nothing sent, when local or when the control file said NORIP.
bool detect_rip();

// The multitasker line and, with a FOSSIL or DigiBoard driver, its
// identification, on the local screen; leaves the colours at 7 on 0.
void show_environment(std::string_view driver_info);

// The line show_environment writes for a multitasker kind.
std::string_view multitasker_name(std::uint8_t kind);
