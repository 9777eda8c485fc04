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

// A character of a plain name: printable, and none of space, path
// separators, drive colon, wildcards, quotes or redirections.
bool is_file_name_char(char c);

// A plain file name of the page: not empty, of file name characters only,
// not starting with "-" (a command line would read it as an option) or "."
// (a hidden file, and "." and ".."), and not a DOS device name (CON, NUL,
// COM1, ... with or without extension).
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
// Called for every entry a search of a page root or a page directory reads:
// the door watches its line there, a tool passes nothing.
using EntryStep = void (*)();

bool find_page_under(const PageRoots& roots, std::string_view root, std::string_view page,
                     EntryStep each_entry = nullptr);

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
// symlinks leading out of it) of plain names, in directory order.  A file
// another program put there under any other name (one holding control
// characters, an escape sequence for the terminal that shows it) is left
// out, so that every list of names shown or sent holds plain names alone.
std::vector<PageFile> list_page_files(std::string_view dir, EntryStep each_entry = nullptr);

// The bytes the page directory holds: every file in it whatever its name
// or attributes, and what its subdirectories hold (an upload's scratch
// directory among them), down to a few levels.  Entries whose path leads
// out of the page, and a directory that holds the one it is in (a link
// back up), are not counted.
std::int64_t space_used(std::string_view dir, EntryStep each_entry = nullptr);

// The entries of dir of every kind and name (its hidden scratch
// directories among them): what the page's file limit counts.
std::int32_t page_entry_count(std::string_view dir, EntryStep each_entry = nullptr);

// The size of the ordinary file of that name in dir; 0 when there is none.
std::int64_t page_file_size(std::string_view dir, std::string_view name);
