// SFDOORS.DAT (Spitfire).
#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

namespace {

void read_sfdoors()
{
    DoorSession& s = door_session;
    const DropFileLines lines = read_drop_file(spitfire_type.file_name, "Opening \"SFDOORS.DAT\".", "Cannot load SFDOORS.DAT", 11);
    set_caller_name(ascii_upper(lines[2]));
    s.line.caller_baud = saturated_number<std::int32_t>(lines[5]);
    // The port alone decides: a speed of 0 on a real port is still remote.
    s.line.com_port = saturated_number<std::uint8_t>(lines[6]);
    s.line.local_mode = s.line.com_port == 0;
    s.caller.minutes_allowed = saturated_number<std::int16_t>(lines[7]);
    s.caller.graphics_mode = ascii_upper(lines[10]) == "TRUE" ? 3 : 1;
    s.caller.security_level = saturated_number<std::int16_t>(lines[11]);
}

} // namespace

const DropFileType spitfire_type {12, "SPITFIRE", "SFDOORS.DAT", read_sfdoors};
