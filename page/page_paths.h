// The rules that keep every name a visitor, a script or an owner gives
// inside its page directory, the page an address names and its index, and
// the page's files with the space they take.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page/dirlist.h"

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

// True when one of the non-empty slots of roots equal to root (without
// regard to case) holds an entry without extension named page (any case):
// the page the address root/page names.
bool find_page_under(const PageRoots& roots, std::string_view root, std::string_view page);

// The names of a page's index in the order they are looked for: the
// script, then the screens.
inline constexpr std::array<std::string_view, 4> page_index_names = {"index.scr", "index.ans", "index.asc", "index.txt"};
// The first of them that exists in dir as an entry of any kind; empty when none does.
std::string_view page_index_name(std::string_view dir);

// The text after the first "." of the name, in upper case; empty without a dot.
std::string page_file_extension(std::string_view name);

struct PageFile {
    std::string name;
    std::int32_t size = 0;
};

// The ordinary files of dir (no hidden or system files, no directories, no
// symlinks leading out of it) in directory order.
std::vector<PageFile> list_page_files(std::string_view dir);

std::int64_t space_used(const std::vector<PageFile>& files);
