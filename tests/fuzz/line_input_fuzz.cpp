// Fuzzes line input fed by the wire: the input gives a few reads (line,
// number, field of some length, framed or not, key, stacked command) and the
// caller's keys for them; ";" stacks commands across reads.
#include "fuzz_support.h"
#include "session/line_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    struct Read {
        int kind;
        std::uint16_t length;
        bool framed;
    };
    std::vector<Read> reads(input.ConsumeIntegralInRange(1, 6));
    for (Read& r : reads)
        r = {input.ConsumeIntegralInRange(0, 4), input.ConsumeIntegralInRange<std::uint16_t>(0, 300), input.ConsumeBool()};
    const bool ansi = input.ConsumeBool();
    std::string keys = input.ConsumeRemainingBytesAsString();
    fuzz::run_door({}, [&] {
        fuzz::remote_caller(std::move(keys));
        door_session.caller.ansi_capable = ansi;
        for (const Read& r : reads) {
            switch (r.kind) {
            case 0: read_line(); break;
            case 1: read_number(); break;
            case 2: read_field(r.length, r.framed); break;
            case 3: pop_stacked_command(); break;
            default: read_input_key(); break;
            }
        }
    });
    return 0;
}
