// The sysop's log: one line per event of the session (start, account, page
// visit, transfer, plug-in hand-off, every error reported, end), appended to
// the file that the control file names (LOGFILE), in the door's directory.
//
//   2025-03-14 21:07:33 node=2 page address="pages/bob/pic.ans"
//
// Time stamp (local time), node, event, then name=value fields: texts in
// double quotes, words and numbers without.  Nothing of what a caller types
// can break a line: control characters are written as ^ and a letter, as
// cat -v shows them (ESC as ^[), a double quote inside a text as ', and code
// page 437 as UTF-8.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The log when the control file names none; LOGFILE OFF keeps none.
inline constexpr std::string_view default_log_file_name = "vistrel.log";

struct LogField {
    std::string_view name;
    std::string value; // code page 437
    bool quoted = true;
};

// A text: in double quotes.
inline LogField log_text(std::string_view name, std::string_view value) { return {name, std::string(value), true}; }
// A word of the door's own (no spaces): as it is.
inline LogField log_word(std::string_view name, std::string_view value) { return {name, std::string(value), false}; }
LogField log_number(std::string_view name, std::int64_t value);
// A file as the sysop's reports name it: its host path from the root, or
// the DOS path as it is when its drive has no host directory.
std::string reported_path(std::string_view dos_path);
// A file, as reported_path names it.
LogField log_path(std::string_view name, std::string_view dos_path);

// A value as the log holds it: UTF-8, control characters replaced, in
// quotes when quoted.
std::string log_value(std::string_view cp437, bool quoted);
// The whole line without its line end.
std::string door_log_line(std::string_view time_stamp, int node, std::string_view event,
                          std::initializer_list<LogField> fields);

// Appends the event's line to the session's log.  A log that cannot be
// written (a symbolic link or anything but a regular file in its place
// among the reasons) is given up for the rest of the run with one line
// that says why, on the local screen and, for a host without a console
// terminal, on standard error; the door goes on.
void door_log(std::string_view event, std::initializer_list<LogField> fields);

// The log of a new run: from now on every report line of the console
// (start-up, fatal and run-time errors, a stalled line) is logged as an
// error event.
void door_log_open();
// Why the session ends, for the end line ("quit", "carrier-lost", ...); the
// first reason given counts.  An error reported before any counts as
// "error".
void door_log_end_reason(std::string_view reason);
// The end line, with the reason and the exit code; the last line of the run.
void door_log_end();
