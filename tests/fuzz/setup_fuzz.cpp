// Fuzzes the setup program: config.dat and the sysop's keys from the input.
// The keys end with Enter, "1" and Enter, N and Q so that every run leaves
// the program: "1" is an answer that the locked rate and the com port both
// take when the first Enter left one of them refused.
#include "fuzz_support.h"
#include "platform/dos/keyboard.h"
#include "setup/setup_program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::string keys = input.ConsumeRandomLengthString(64);
    // No ESC: a cut escape sequence could hold back the closing keys.
    std::erase(keys, '\x1B');
    keys += "\r1\rNQ";
    fuzz::fresh_door_directory();
    fuzz::write_file("config.dat", input.ConsumeRemainingBytesAsString());
    fuzz::run_door({}, [&keys] {
        keyboard_feed(keys);
        run_setup();
    });
    return 0;
}
