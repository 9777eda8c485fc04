// Fuzzes the DOOR.SYS (the 52-line drop file of many BBSes) reader with the input as the file.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::read_drop_file_bytes(door_sys_type.code, "DOOR.SYS", fuzz::as_text(data, size));
    return 0;
}
