// Fuzzes the DOOR32.SYS reader with the input as the file.  The line handle
// (line 3) names a descriptor of this process, so the target puts its own
// there: one end of a fresh socket pair when the fuzzed value is even, and -1
// (never open) when it is odd; the door never reaches the fuzzer's own
// descriptors.
#include <sys/socket.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) != 0)
        std::abort();
    std::string file(fuzz::as_text(data, size));
    std::size_t start = 0;
    for (int line = 1; line < 3 && start != std::string::npos; ++line) {
        start = file.find('\n', start);
        if (start != std::string::npos)
            ++start;
    }
    if (start != std::string::npos) {
        std::size_t end = std::min(file.find_first_of("\r\n", start), file.size());
        const bool even = parse_number(std::string_view(file).substr(start, end - start)) % 2 == 0;
        file.replace(start, end - start, even ? std::to_string(ends[0]) : "-1");
    }
    fuzz::read_drop_file_bytes(door32_type.code, "DOOR32.SYS", file);
    close(ends[0]);
    close(ends[1]);
    return 0;
}
