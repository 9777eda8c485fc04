// Fuzzes the DORINFO<n>.DEF readers: the first byte picks the BBS type and
// the node (and so the file name), the rest is the file.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const DropFileType* types[] = {&quick_type, &rbbs_type, &dorinfo1_type};
    const DropFileType& type = *types[input.ConsumeIntegralInRange<int>(0, 2)];
    const auto node = input.ConsumeIntegralInRange<std::uint8_t>(0, 40);
    const std::string file_name = "DORINFO" + node_suffix(&type == &dorinfo1_type ? 1 : node) + ".DEF";
    fuzz::read_drop_file_bytes(type.code, file_name, input.ConsumeRemainingBytesAsString(),
                               [node] { door_session.caller.node_number = node; });
    return 0;
}
