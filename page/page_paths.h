// The rules that keep every name a visitor, a script or an owner gives
// inside its page directory, and the page's files with the space they take.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A plain file name of the page: not empty, not "." or "..", printable
// characters only, no space, path separator, drive colon or wildcard, and
// not a DOS device name (CON, NUL, COM1, ... with or without extension).
bool is_plain_file_name(std::string_view name);

// dir + "\" + name.
std::string page_file_path(std::string_view dir, std::string_view name);

// A plain name whose path, with symlinks followed, stays inside dir.
bool is_page_file_name(std::string_view dir, std::string_view name);

// An entry of any kind (file or directory) of that name in dir.
bool page_entry_exists(std::string_view dir, std::string_view name);
// An ordinary file (not hidden, system or a directory) of that name in dir.
bool page_file_exists(std::string_view dir, std::string_view name);

struct PageFile {
    std::string name;
    std::int32_t size = 0;
};

// The ordinary files of dir (no hidden or system files, no directories, no
// symlinks leading out of it) in directory order.
std::vector<PageFile> list_page_files(std::string_view dir);

std::int64_t space_used(const std::vector<PageFile>& files);
