// The in-memory wire of the tests: what the door sends collects in
// MemoryWire::sent, what the caller types waits in MemoryWire::to_door.
#include "tests/support/memory_wire.h"

#include <algorithm>
#include <array>

#include "platform/host/com_wires.h"

namespace {

class MemoryWireAdapter : public Wire {
public:
    explicit MemoryWireAdapter(MemoryWire& lines) : memory(lines) {}

    bool receive(std::uint8_t& byte) override
    {
        if (memory.to_door.empty())
            return false;
        byte = static_cast<std::uint8_t>(memory.to_door.front());
        memory.to_door.erase(0, 1);
        return true;
    }
    bool input_waiting() override { return !memory.to_door.empty(); }
    void purge_input() override { memory.to_door.clear(); }
    bool can_send() override { return true; }
    // Recorded even without carrier: the tests see what the door tried.
    void send(std::uint8_t byte) override { memory.sent += static_cast<char>(byte); }
    bool output_pending() override { return false; }
    void purge_output() override {}
    bool carrier() override { return memory.carrier; }
    bool clear_to_send() override { return memory.clear_to_send; }
    bool changes_only_in_host_wait() override { return false; }
    std::uint16_t input_held() override { return static_cast<std::uint16_t>(std::min<std::size_t>(memory.to_door.size(), 0xFFFF)); }

private:
    MemoryWire& memory;
};

} // namespace

std::unique_ptr<Wire> make_memory_wire(MemoryWire& memory) { return std::make_unique<MemoryWireAdapter>(memory); }

MemoryWire& attach_memory_wire(int com_number)
{
    static std::array<MemoryWire, 4> memory;
    MemoryWire& wire = memory[static_cast<std::size_t>(com_number - 1)];
    wire = MemoryWire{};
    com_wire_replace(com_number, make_memory_wire(wire));
    return wire;
}
