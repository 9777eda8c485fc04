// Fuzzes the telnet and UTF-8 filters in front of a wire: the input picks the
// filters and is what the caller's side sends; every byte is taken as the
// door takes them, and the door's answers go back through the filters.
#include "fuzz_support.h"
#include "platform/host/wire.h"
#include "tests/support/memory_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool telnet = input.ConsumeBool();
    const bool utf8 = input.ConsumeBool();
    const std::string first = input.ConsumeRandomLengthString(512);
    const std::string second = input.ConsumeRemainingBytesAsString();
    fuzz::run_door({}, [&] {
        MemoryWire memory;
        std::unique_ptr<Wire> wire = make_memory_wire(memory);
        if (telnet)
            wire = make_telnet_wire(std::move(wire));
        if (utf8)
            wire = make_utf8_wire(std::move(wire));
        for (const std::string* part : {&first, &second}) {
            memory.to_door += *part;
            std::uint8_t byte = 0;
            while (wire->input_waiting() && wire->receive(byte))
                if (wire->can_send())
                    wire->send(byte);
        }
        wire->purge_input();
        wire->purge_output();
    });
    return 0;
}
