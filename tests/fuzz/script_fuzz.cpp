// Fuzzes the page script interpreter: the input gives the visitor's keys, a
// text file and a second script of the page, and the page's index.scr; the
// scripts run as browsing runs them, following RUN to another script.
#include "fuzz_support.h"
#include "page/browse.h"
#include "page/page_paths.h"
#include "page/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::string keys = input.ConsumeRandomLengthString(32);
    const std::string text_file = input.ConsumeRandomLengthString(2000);
    const std::string second_script = input.ConsumeRandomLengthString(500);
    const std::string index = input.ConsumeRemainingBytesAsString();
    const std::string& dir = fuzz::fresh_door_directory();
    std::filesystem::create_directories(dir + "/PAGES/BOB");
    fuzz::write_file("PAGES/BOB/index.scr", index);
    fuzz::write_file("PAGES/BOB/NEXT.SCR", second_script);
    fuzz::write_file("PAGES/BOB/NOTES.TXT", text_file);
    fuzz::run_door({}, [&] {
        fuzz::remote_caller(std::move(keys));
        // A new visit: the budget of a script that never waits starts full.
        Visit visit;
        visit.root = "PAGES";
        visit.page = "BOB";
        visit.file = "index.scr";
        visit.script_path = visit_directory(visit) + "\\index.scr";
        for (int runs = 0; runs < 4; ++runs) {
            std::optional<Text> next = run_page_script(visit);
            if (!next || ascii_upper(next->view()).find(".SCR") == std::string::npos)
                break;
            visit.file = *next;
            visit.script_path = page_file_path(visit_directory(visit), visit.file);
        }
    });
    return 0;
}
