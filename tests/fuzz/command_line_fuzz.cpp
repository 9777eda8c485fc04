// Fuzzes the command line: the input's lines are the arguments, read with
// the control file DOOR.CTL (which names the drop file) as the start-up does.
#include "fuzz_support.h"
#include "startup/control_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments;
    std::string_view rest = fuzz::as_text(data, size);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        arguments.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    fuzz::fresh_door_directory();
    fuzz::write_file("DOOR.CTL", "BBSTYPE DOORSYS\r\n");
    fuzz::run_door(arguments, [] { read_control_file("DOOR.CTL"); });
    return 0;
}
