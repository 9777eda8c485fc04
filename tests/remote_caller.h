// A remote caller for the in-process tests: COM1 on an in-memory wire,
// reached through the FOSSIL driver.
#pragma once

#include "platform/host/com_wires.h"
#include "serial/serial_port.h"
#include "session/console.h"
#include "session/door_session.h"
#include "tests/support/memory_wire.h"

// The session's line opened to a caller on COM1's in-memory wire through
// the FOSSIL driver at 38400 bits per second; the wire is the caller's side.
inline MemoryWire& open_fossil_caller()
{
    MemoryWire& wire = attach_memory_wire(1);
    door_session.line.com_port = 1;
    door_session.line.use_fossil = true;
    door_session.line.caller_baud = 38400;
    Text info;
    select_fossil_driver(info);
    open_com();
    return wire;
}
