// Fuzzes the return from a plug-in: the input is out.inf, found while the
// control file is read and then judged against the caller of DOOR.SYS.
#include "fuzz_support.h"
#include "startup/control_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fresh_door_directory();
    fuzz::write_file("DOOR.CTL", "BBSTYPE DOORSYS\r\n");
    // The caller out.inf must name to be taken up; the session stays local.
    fuzz::write_file("DOOR.SYS", "COM0:\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nGrace Hopper\r\n");
    fuzz::write_file("out.inf", fuzz::as_text(data, size));
    fuzz::run_door({}, [] {
        read_control_file("DOOR.CTL");
        read_caller_info();
    });
    return 0;
}
