// The program's log on the host: whole lines appended to a file that many
// programs (the nodes of one BBS) write at the same time.
#pragma once

#include <string>
#include <string_view>

// The local time of day with its date, as the log stamps its lines:
// "2025-03-14 21:07:33".
std::string host_log_time_stamp();

// Appends the line and a line end to the file at the host path (created
// when missing): one write with O_APPEND, under an exclusive lock of the
// file, so that the lines of programs writing at once never mix.  Only a
// regular file of one name takes the line: a symbolic link in its place is
// never followed, and a hard link, a directory, a FIFO or a device is
// refused, so that a link planted where the log is kept never makes the
// program write into another file.  Empty when the line was written;
// otherwise why not, as a phrase ("it is a symbolic link").
std::string host_log_append(const std::string& host_path, std::string_view line);
