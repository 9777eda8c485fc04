// DOOR32.SYS (the drop file of current BBS packages): the BBS hands the
// door its line as an open descriptor, a serial line or a telnet socket
// (plain with NOTELNET), which becomes the wire of the door's COM port for
// this run; a BBS that cannot share its socket names no open descriptor,
// and the COM port's setting names the line instead.
#include "platform/host/com_wires.h"
#include "session/console.h"
#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

namespace {

constexpr std::int32_t comm_local = 0;
constexpr std::int32_t comm_serial = 1;
constexpr std::int32_t comm_telnet = 2;

// Line 10: 0 ASCII, 1 ANSI, 2 AVATAR (shown as ANSI), 3 RIP.
std::uint8_t graphics_of(const Text& emulation)
{
    switch (saturated_number<std::int32_t>(emulation)) {
    case 1:
    case 2: return 3;
    case 3: return 5;
    default: return 1;
    }
}

void read_door32()
{
    DoorSession& s = door_session;
    const DropFileLines lines = read_drop_file(door32_type.file_name, "Opening \"DOOR32.SYS\".", "Cannot load DOOR32.SYS", 11);
    const std::int32_t comm_type = saturated_number<std::int32_t>(lines[1]);
    const std::int32_t handle = saturated_number<std::int32_t>(lines[2]);
    s.line.caller_baud = saturated_number<std::int32_t>(lines[3]);
    // The alias stands in for a real name that the BBS leaves empty.
    set_caller_name(ascii_upper(lines[6].empty() ? lines[7] : lines[6]));
    s.caller.security_level = saturated_number<std::int16_t>(lines[8]);
    s.caller.minutes_allowed = saturated_number<std::int16_t>(lines[9]);
    s.caller.graphics_mode = graphics_of(lines[10]);
    s.caller.node_number = saturated_number<std::uint8_t>(lines[11]);

    s.line.local_mode = comm_type == comm_local;
    if (s.line.local_mode)
        return;
    if (comm_type != comm_serial && comm_type != comm_telnet)
        stop_on_startup_error("DOOR32.SYS comm type " + decimal_text(comm_type) + " is not 0, 1 or 2");
    // An open handle is the line whatever the COM setting says; COMPORT may pick the port.
    if (s.line.com_port < 1 || s.line.com_port > 4)
        s.line.com_port = 1;
    // NOTELNET: a host that has stripped telnet already (Synchronet) still
    // writes comm type 2 for its plain socket.
    if (serial_wire_use_descriptor(s.line.com_port, handle, comm_type == comm_telnet && !s.line.plain_line))
        return;
    const std::string not_open = "DOOR32.SYS line handle " + decimal_text(handle) + " is not open";
    // Hosts that cannot share their socket write handle -1 and reach the
    // door another way (a TCP port of theirs, standard input and output):
    // the line the port's setting names, as it names it, telnet or not.
    if (!serial_wire_named(s.line.com_port))
        stop_on_startup_error(not_open);
    local_notice_line(not_open + ": COM" + decimal_text(s.line.com_port) + " is the line DOORPC_COM" +
                     decimal_text(s.line.com_port) + " names");
}

} // namespace

const DropFileType door32_type {15, "DOOR32", "DOOR32.SYS", read_door32, true};
