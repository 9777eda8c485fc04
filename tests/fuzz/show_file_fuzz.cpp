// Fuzzes the file display: the input gives the caller's keys (the pause and
// stop keys) and a screen file of a page, shown to the caller and drawn by
// the local ANSI interpreter.
#include "fuzz_support.h"
#include "session/line_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::string keys = input.ConsumeRandomLengthString(16);
    const bool ansi = input.ConsumeBool();
    fuzz::fresh_door_directory();
    fuzz::write_file("PIC.ANS", input.ConsumeRemainingBytesAsString());
    fuzz::run_door({}, [&] {
        fuzz::remote_caller(std::move(keys));
        door_session.caller.ansi_capable = ansi;
        door_session.caller.graphics_mode = ansi ? 3 : 1;
        show_file("PIC.ANS");
    });
    return 0;
}
