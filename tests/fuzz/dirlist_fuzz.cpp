// Fuzzes the reading of dirlist.txt (the page roots): the input is the file.
#include "fuzz_support.h"
#include "page/data_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_door_directory();
    fuzz::write_file("dirlist.txt", fuzz::as_text(data, size));
    fuzz::run_door({}, [] { load_page_roots(); });
    return 0;
}
