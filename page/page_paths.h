// The rules that keep every name a visitor, a script or an owner gives
// inside its page directory.
#pragma once

#include <string>
#include <string_view>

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
