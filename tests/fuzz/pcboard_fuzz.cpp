// Fuzzes the PCBOARD.SYS readers: the first byte picks the PCBoard 12, 14 or
// 15 layout, the rest is the file.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const DropFileType* types[] = {&pcb12_type, &pcb14_type, &pcb15_type};
    const DropFileType& type = *types[input.ConsumeIntegralInRange<int>(0, 2)];
    fuzz::read_drop_file_bytes(type.code, type.file_name, input.ConsumeRemainingBytesAsString());
    return 0;
}
