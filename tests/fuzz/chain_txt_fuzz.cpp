// Fuzzes the chain.txt (WWIV) reader with the input as the file.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::read_drop_file_bytes(wwiv_type.code, "chain.txt", fuzz::as_text(data, size));
    return 0;
}
