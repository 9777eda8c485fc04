// Fuzzes the plug-in descriptors: the input gives a hot key and up to three
// *.VLP files; the door lists their menu entries and hands off to the one
// the key chooses, writing out.inf and out.bat.
#include "fuzz_support.h"
#include "page/plugins.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto key = input.ConsumeIntegral<std::uint8_t>();
    const auto minutes = input.ConsumeIntegral<std::int16_t>();
    const std::string first = input.ConsumeRandomLengthString(40);
    const std::string last = input.ConsumeRandomLengthString(40);
    fuzz::fresh_door_directory();
    for (const char* name : {"A.VLP", "B.VLP", "C.VLP"})
        if (input.remaining_bytes() > 0)
            fuzz::write_file(name, input.ConsumeRandomLengthString(300));
    std::string command_line = input.ConsumeRemainingBytesAsString();
    fuzz::run_door({}, [&] {
        door_session.line.local_mode = true;
        door_session.caller.minutes_allowed = 120;
        door_session.caller.first_name = first;
        door_session.caller.last_name = last;
        expand_plugin_macros(command_line, minutes);
        show_plugin_entries();
        start_plugin(key);
    });
    return 0;
}
