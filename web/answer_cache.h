// Pages kept once made, so that a page asked for again is sent from the one
// copy in memory, to every client at once, instead of being read and drawn
// again: a page is kept for as long as every file and directory it was made
// from has the same size, modification time and inode, looked at for each
// request (and made once more after a file changed just before it was
// made, since a second change in the same tick of the file system's clock
// leaves the same stamp), and the pages kept take at most a fixed number of bytes (the
// least recently asked for go first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "web/site.h"

// What a file or directory looks like on the host; found is false when it
// is not there.
struct FileStamp {
    bool found = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp file_stamp(const std::string& host_path);

class AnswerCache {
public:
    explicit AnswerCache(std::size_t bytes_max) : bytes_max_(bytes_max) {}

    // The answer to the request: the kept one while it is still right, else
    // made afresh (and kept when it may be).  Whoever sends it shares it.
    std::shared_ptr<WebAnswer> answer(const WebRequest& request);

private:
    struct Entry {
        std::shared_ptr<WebAnswer> answer;
        std::vector<std::pair<std::string, FileStamp>> made_from;
        std::list<std::string>::iterator use; // its place in uses_
        // When it was made from a file changed just before: the moment it
        // is made once more (0: it is right for as long as the stamps are).
        std::int64_t settled_ns = 0;
    };

    void keep(const std::string& key, const std::shared_ptr<WebAnswer>& answer);
    void drop(std::unordered_map<std::string, Entry>::iterator at);

    std::size_t bytes_max_;
    std::size_t bytes_ = 0;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> uses_; // the keys, most recently asked for first
};
