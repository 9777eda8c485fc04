// Fuzzes the web view's rendering of a screen file: the input is the file,
// whole or as the first part of a larger one.  Every element must be one
// <pre> with no markup but the colour spans.
#include <cstdlib>

#include "fuzz_support.h"
#include "web/screen_html.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool whole = input.ConsumeBool();
    const std::string file = input.ConsumeRemainingBytesAsString();
    ScreenHtml html = screen_html(file, whole);
    std::string_view pre = html.pre;
    if (!pre.starts_with("<pre class=\"screen\">") || !pre.ends_with("</pre>"))
        std::abort();
    for (std::size_t at = pre.find('<', 1); at + 6 < pre.size(); at = pre.find('<', at + 1))
        if (!pre.substr(at).starts_with("<span class=\"f") && !pre.substr(at).starts_with("</span>"))
            std::abort();
    return 0;
}
