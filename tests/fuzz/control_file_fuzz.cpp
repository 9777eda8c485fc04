// Fuzzes the control file: the input is DOOR.CTL, read as the start-up does.
#include "fuzz_support.h"
#include "startup/control_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_door_directory();
    fuzz::write_file("DOOR.CTL", fuzz::as_text(data, size));
    fuzz::run_door({}, [] { read_control_file("DOOR.CTL"); });
    return 0;
}
