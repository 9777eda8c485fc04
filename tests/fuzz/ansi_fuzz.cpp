// Fuzzes the local ANSI interpreter: the input picks a screen window and is
// then drawn, in two parts so that a sequence may span two writes.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const int left = input.ConsumeIntegralInRange(1, 80);
    const int top = input.ConsumeIntegralInRange(1, 25);
    const int right = input.ConsumeIntegralInRange(left, 80);
    const int bottom = input.ConsumeIntegralInRange(top, 25);
    const std::string first = input.ConsumeRandomLengthString(4096);
    const std::string second = input.ConsumeRemainingBytesAsString();
    fuzz::run_door({}, [&] {
        ansi_reset();
        crt_window(left, top, right, bottom);
        ansi_write_text(first);
        ansi_write_text(second);
    });
    return 0;
}
