// The in-memory wire of the tests.  Bytes the door sends collect in `sent`;
// bytes in `to_door` arrive at the chip one by one as the receiver takes
// them; carrier and clear-to-send are the modem status lines the caller's
// side shows.
#pragma once

#include <memory>
#include <string>

#include "platform/host/wire.h"

struct MemoryWire {
    std::string sent;
    std::string to_door;
    bool carrier = true;
    bool clear_to_send = true;
};
std::unique_ptr<Wire> make_memory_wire(MemoryWire& memory);

// Connects COM n (1..4) to a fresh in-memory wire instead of the one its
// setting names, for the chip and for the INT 14h driver alike.
MemoryWire& attach_memory_wire(int com_number);
