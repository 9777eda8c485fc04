// Fuzzes user.dat: the input gives a caller's name, a page name and the file;
// the door opens it (repairing it when it holds no whole record), finds the
// caller's account, scans for the page name and reads the records.
#include "fuzz_support.h"
#include "page/data_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string first = input.ConsumeRandomLengthString(60);
    const std::string last = input.ConsumeRandomLengthString(60);
    const std::string page = input.ConsumeRandomLengthString(30);
    fuzz::fresh_door_directory();
    fuzz::write_file("user.dat", input.ConsumeRemainingBytesAsString());
    fuzz::run_door({}, [&] {
        open_user_file();
        find_caller_account(first, last);
        page_name_taken(page);
        const std::int32_t count = user_record_count();
        for (std::int32_t n = 0; n < count; ++n) {
            const UserRecord user = read_user_record(n);
            // What the door writes back reads the same.
            const UserRecord copy = decode_user_record(encode_user_record(user));
            if (encode_user_record(copy) != encode_user_record(user))
                std::abort();
        }
    });
    return 0;
}
