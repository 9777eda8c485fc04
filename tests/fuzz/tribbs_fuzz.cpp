// Fuzzes the TRIBBS.SYS (TriBBS) reader with the input as the file.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::read_drop_file_bytes(tribbs_type.code, "TRIBBS.SYS", fuzz::as_text(data, size));
    return 0;
}
