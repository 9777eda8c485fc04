// The web view's pages, read-only: the list of the live accounts' pages,
// each page's index as the door finds it (a screen, or the file list for a
// script or no index), the page's screens rendered and its other files
// downloaded.  Addresses follow the door's rules: the page root of
// dirlist.txt, the page directory under it and a file in it, letter case
// not mattering, every part a plain name (no "..", drive, device name,
// backslash or dot file), symlinks only inside the page directory and only
// regular files.  Everything else is "not found".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"

struct WebRequest {
    std::string method;
    std::string path; // the URL's path, percent-decoded
    bool raw = false; // "?raw": a screen file's bytes instead of its rendering
};

struct WebAnswer {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The host paths of the files and directories a page was made from: it
    // stays right for as long as none of them changes.  Empty when it must
    // be made afresh for every request.
    std::vector<std::string> made_from;
    // A download streams from the open file instead of body; whoever sends
    // the answer closes it.
    bool streamed = false;
    RecordFile file;
    std::int64_t size = 0;
};

WebAnswer answer_request(const WebRequest& request);
