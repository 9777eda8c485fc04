// Fuzzes the keyboard decoder: the input arrives as bytes from the host
// terminal, in two parts, and every key code is read.
#include "fuzz_support.h"
#include "platform/dos/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string first = input.ConsumeRandomLengthString(512);
    const std::string second = input.ConsumeRemainingBytesAsString();
    fuzz::run_door({}, [&] {
        for (const std::string* part : {&first, &second}) {
            keyboard_feed(*part);
            while (crt_key_pressed())
                crt_read_key();
        }
    });
    return 0;
}
