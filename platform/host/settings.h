// The virtual PC's settings: every DOORPC_ variable of the environment,
// read once when the PC starts into one record that the devices take their
// setting from, and the first value among them that cannot be used.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum class Multitasker { none, desqview, windows, os2, nt };
enum class Int14Driver { fossil, digi, none };

struct PlatformSettings {
    // DOORPC_COM1..4: the wire of each port (wire.h), /dev/ttyS0.. when not set.
    std::array<std::string, 4> com;
    std::array<bool, 4> com_given {};
    // DOORPC_CONSOLE: the sysop's terminal device; empty for the standard
    // one, `none` for no terminal at all.
    std::string console;
    Int14Driver int14 = Int14Driver::fossil;
    // DOORPC_FOSSIL_ID: empty for the driver's own text.
    std::string fossil_id;
    std::uint8_t dos_major = 6;
    std::uint8_t dos_minor = 22;
    Multitasker multitasker = Multitasker::none;
    // DOORPC_DRIVE_A..Z: the host directory of each drive, empty for none
    // (C: is / unless set).
    std::array<std::string, 26> drives;
    // DOORPC_SCREEN_DUMP: the file of the local screen at the end, or empty.
    std::string screen_dump;
    // The first value that cannot be used, as "DOORPC_NAME=value: why";
    // empty when every one can.
    std::string problem;
};

// The record of this run, read by platform_read_settings.
const PlatformSettings& platform_settings();
// Reads every setting from the environment anew (at each start of the PC).
void platform_read_settings();

// A host error (errno) as a setting's problem gives it: "connection refused".
std::string host_error_text(int error);
