// Line ends of a shown file: a file whose shown part (up to its first
// Ctrl-Z) holds no CR at all is Linux text, and each of its LFs is shown as
// CR LF; a file with CR LF is shown as it is.  Decided once per file, by
// the door's file display and the web view alike.
#pragma once

#include <string_view>

class LineEndScan {
public:
    // The file's next block, in order.
    void look_at(std::string_view block);
    // A CR or a Ctrl-Z has been seen: the blocks after it change nothing.
    bool decided() const { return decided_; }
    // Linux text by what has been seen (at the end of the file, the answer).
    bool linux_text() const { return linux_text_; }

private:
    bool decided_ = false;
    bool linux_text_ = true;
};

// The whole file at once.
bool is_linux_text(std::string_view file_bytes);
