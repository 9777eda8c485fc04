// Fuzzes the SFDOORS.DAT (Spitfire) reader with the input as the file.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::read_drop_file_bytes(spitfire_type.code, "SFDOORS.DAT", fuzz::as_text(data, size));
    return 0;
}
