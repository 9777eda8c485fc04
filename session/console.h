// The console core: every character the caller sees is written once to the
// local screen and once, unless the session is local, to the remote line;
// every key is read from whichever side typed it.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "session/door_session.h"

void write_text(std::string_view text);
void write_line(std::string_view text);
void write_char(std::uint8_t c);
// write_char's two halves, for a loop that decides once whether the session
// is local (it never changes during one): the caller's side (the carrier
// tested, the byte sent) and the local screen.
void send_remote_char(std::uint8_t c);
void write_local_char(std::uint8_t c);
// write_local_char while the local side draws through the ANSI interpreter
// (a shown file sets local_ansi for its whole display).
void write_local_ansi_char(std::uint8_t c);
void send_remote(std::string_view text);
void clear_screen();
void clear_to_eol();
void goto_xy(std::uint16_t column, std::uint16_t row);
void set_foreground(std::uint8_t fore);
void set_background(std::uint8_t back);
void set_colors(std::uint8_t fore, std::uint8_t back);
void set_local_fore(std::uint16_t fore);
void set_local_back(std::uint16_t back);

std::uint8_t read_key();
// A key of a line input: a character, or (key 0) one of the editing keys.
struct InputKey {
    std::uint8_t key = 0;
    EditKey edit = EditKey::none;
};
// read_key, the editing keys given back too; every other cursor or
// function key is still ignored.
InputKey read_key_or_edit();
bool key_waiting();
std::uint8_t wait_for_key();
// For every step of work that waits for no key (a script step, a long
// display or list): what the key wait does on its passes, so that carrier
// loss, the time limit, the sysop's function keys and terminating signals
// act while it runs.  It looks at the host at most once a millisecond and
// acts only after a look, so a step costs next to nothing; keys typed
// ahead stay for the next read.
void check_session();

void open_com();
void close_com();
[[noreturn]] void carrier_lost();

// Writes straight to the local screen only (start-up lines, status line,
// carrier message): no remote output, drawn even with the local screen off.
void local_write(std::string_view text);
void local_write_line(std::string_view text);
// A message for the sysop that is no error (out.inf removed, a line taken
// another way): on the local screen and in the log as a notice event.
void local_notice_line(std::string_view text);
// A line that says why the door stops (a start-up, fatal or run-time
// error): on the local screen, and for a host without a console terminal on
// standard error.
void local_report_line(std::string_view text);
// As local_report_line for a file that could not be read: the report on
// standard error and in the log adds the full host path of dos_path (none
// when it is empty); the local screen shows the text alone.
void local_report_line(std::string_view text, std::string_view dos_path);

// door_output: formatted writes collect in a 128-character buffer that is
// passed on character by character to write_text when full and at the end of
// each statement:   door_output() << "Used " << kb << " KB" << door_line_end;
struct DoorLineEnd {};
inline constexpr DoorLineEnd door_line_end {};

// The statement's end flushes the buffer; it may end the program (carrier
// loss), so the destructor may throw ProgramEnd.
class DoorOutputStatement {
public:
    DoorOutputStatement() = default;
    DoorOutputStatement(const DoorOutputStatement&) = delete;
    DoorOutputStatement& operator=(const DoorOutputStatement&) = delete;
    ~DoorOutputStatement() noexcept(false);
    DoorOutputStatement& operator<<(std::string_view text);
    DoorOutputStatement& operator<<(const char* text) { return *this << std::string_view(text); }
    DoorOutputStatement& operator<<(std::int64_t number);
    DoorOutputStatement& operator<<(int number) { return *this << static_cast<std::int64_t>(number); }
    DoorOutputStatement& operator<<(DoorLineEnd);

private:
    // An end of the program in the middle of the statement is already
    // unwinding: the destructor then only drops what is left.
    int exceptions_at_start_ = std::uncaught_exceptions();
};
DoorOutputStatement door_output();
