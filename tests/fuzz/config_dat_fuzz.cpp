// Fuzzes the door's reading of config.dat: the input is the file.
#include "fuzz_support.h"
#include "page/data_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_door_directory();
    fuzz::write_file("config.dat", fuzz::as_text(data, size));
    fuzz::run_door({}, [] { load_config(); });
    return 0;
}
