// Page files: the names shown, transfers and local copies.
#include "page/page_files.h"

#include <algorithm>
#include <array>

#include "page/page_log.h"
#include "page/page_paths.h"
#include "page/page_screen.h"
#include "platform/dos/dos.h"
#include "platform/program.h"
#include "serial/serial_port.h"
#include "session/console.h"
#include "session/door_session.h"
#include "session/status_line.h"

void show_file_names(const std::vector<PageFile>& files)
{
    for (const PageFile& f : files) {
        check_session();
        std::string shown = f.name;
        if (shown.size() < 16)
            shown.resize(16, ' ');
        write_text(shown);
    }
    write_line("");
    write_line("");
}

char ask_protocol()
{
    write_text("Choose a protocol: (X)modem, (Y)modem, (Z)modem? ");
    for (;;) {
        std::uint8_t k = read_key();
        if (k >= 'a' && k <= 'z')
            k = static_cast<std::uint8_t>(k - 'a' + 'A');
        if (k == 'X' || k == 'Y' || k == 'Z') {
            // The answer ends the question's line, so that what a terminal
            // shows of the transfer's start is on a line of its own.
            write_line(std::string(1, static_cast<char>(k)));
            return static_cast<char>(k);
        }
    }
}

std::string transfer_batch_file(char protocol, TransferDirection direction)
{
    return std::string(1, protocol) + (direction == TransferDirection::upload ? "up.BAT" : ".BAT");
}

std::string transfer_command_line(const Config& config, char protocol, TransferDirection direction,
                                  std::string_view path)
{
    std::string line = transfer_batch_file(protocol, direction);
    line += ' ';
    line += config.locked_baud.view();
    line += ' ';
    line += config.com_port.view();
    line += ' ';
    line += path;
    return line;
}

namespace {

// After a transfer program the caller's own program may still be reading
// the line for a moment: the door waits until the line has been quiet for
// 250 ms (2 s at the most) and throws away what came meanwhile (the
// protocol's last bytes), so that its next words reach the caller's screen
// and no leftover byte is taken for a key.
void wait_for_quiet_line()
{
    constexpr int quiet_ms = 250;
    constexpr int longest_ms = 2000;
    constexpr std::uint16_t step_ms = 10;
    int quiet = 0;
    for (int waited = 0; quiet < quiet_ms && waited < longest_ms; waited += step_ms) {
        dos_delay(step_ms);
        quiet += step_ms;
        while (char_waiting()) {
            std::uint8_t ignored = 0;
            receive_char(ignored);
            quiet = 0;
        }
    }
}

// The transfer program runs until the caller's time is up at the latest.
TransferResult run_transfer(const Config& config, char protocol, TransferDirection direction, std::string_view path,
                            ChildLimits limits)
{
    limits.run_time_max_s = seconds_until_time_limit();
    TransferResult result;
    ChildOutcome outcome;
    result.start_error = dos_exec(transfer_command_line(config, protocol, direction, path), outcome, limits);
    result.exit_code = outcome.exit_code;
    result.ended = outcome.ended;
    result.bytes_arrived = outcome.scratch_bytes_most;
    return result;
}

// The transfer's log line comes first: then the time limit, or an ending
// signal that came while the transfer ran, may end the session.
void log_and_check_session(char protocol, TransferDirection direction, std::string_view path,
                           const TransferResult& result)
{
    log_transfer(protocol, direction, path, result);
    check_time_limit();
    program_check_signals();
}

bool succeeded(const TransferResult& result, TransferDirection direction)
{
    return result.start_error == dos_ok && result.exit_code == 0 &&
           (direction == TransferDirection::download || result.bytes_kept >= 0);
}

void tell_space_exceeded(std::string_view name)
{
    set_foreground(12);
    door_output() << "File " << ascii_upper(name) << " exceeded your space limit and was erased." << door_line_end;
}

// Erases an upload larger than space_left; true when it did.  A kept one
// gets the normal mode.
bool erase_over_space(std::string_view dir, std::string_view name, std::int64_t space_left)
{
    if (!page_file_exists(dir, name))
        return false;
    std::string path = page_file_path(dir, name);
    dos_set_attributes(path, 0);
    if (space_left >= page_file_size(dir, name))
        return false;
    dos_erase(path);
    return true;
}

// What came of the transfer, for the caller and the sysop alike, once the
// caller's program has stopped reading the line, and a key wait so that it
// is read before the next screen; name is the upload's.
void show_transfer_result(const TransferResult& result, char protocol, TransferDirection direction,
                          std::string_view name)
{
    const char* what = direction == TransferDirection::upload ? "Upload" : "Download";
    if (result.start_error == dos_ok)
        wait_for_quiet_line();
    write_line("");
    if (result.over_space) {
        tell_space_exceeded(name);
        door_output() << "Press a key." << door_line_end;
        read_key();
        return;
    }
    if (succeeded(result, direction)) {
        set_colors(10, 0);
        if (direction == TransferDirection::upload)
            door_output() << what << " done! " << result.bytes_kept << " bytes kept. Press a key." << door_line_end;
        else
            door_output() << what << " done! Press a key." << door_line_end;
        read_key();
        return;
    }
    set_foreground(12);
    if (result.start_error != dos_ok)
        door_output() << what << " failed: " << transfer_batch_file(protocol, direction) << " could not be run.";
    else if (result.exit_code != 0)
        door_output() << what << " failed (exit code " << result.exit_code << ").";
    else
        door_output() << what << " failed: no file was kept.";
    door_output() << " Press a key." << door_line_end;
    read_key();
}

} // namespace

TransferResult send_page_file(const Config& config, char protocol, std::string_view path)
{
    TransferResult result = run_transfer(config, protocol, TransferDirection::download, path, {});
    log_and_check_session(protocol, TransferDirection::download, path, result);
    show_transfer_result(result, protocol, TransferDirection::download, {});
    return result;
}

TransferResult receive_page_file(const Config& config, char protocol, std::string_view dir, std::string_view name,
                                 std::int64_t space_left)
{
    const std::int64_t room = space_left > 0 ? space_left : 0;
    ChildLimits limits;
    // A file that reaches the limit is over the space left: a receiver that
    // ignores the failed write still leaves one the check below erases.
    limits.file_size_max = room + 1;
    limits.scratch_parent = dir;
    limits.scratch_bytes_max = room;
    // The page's own limit, and the directory a batch file receives in.
    limits.scratch_entries_max = door_session.settings.max_page_files + 1;
    const std::string path = page_file_path(dir, name);
    TransferResult result = run_transfer(config, protocol, TransferDirection::upload, path, limits);
    const bool new_copy = result.start_error == dos_ok && result.exit_code == 0 && page_file_exists(dir, name);
    if (new_copy)
        result.bytes_arrived = std::max(result.bytes_arrived, page_file_size(dir, name));
    result.over_space = erase_over_space(dir, name, space_left) || result.ended == ChildEnd::scratch_full ||
                        result.bytes_arrived > room;
    if (page_file_exists(dir, name) && !result.over_space)
        result.bytes_kept = page_file_size(dir, name);
    log_and_check_session(protocol, TransferDirection::upload, path, result);
    show_transfer_result(result, protocol, TransferDirection::upload, name);
    return result;
}

bool remove_left_scratch(std::string_view dir)
{
    const int minutes = std::max(door_session.caller.minutes_allowed + door_session.time.minutes_adjust, 1);
    std::vector<std::string> removed;
    dos_remove_left_scratch(dir, minutes * 60, removed);
    for (const std::string& path : removed)
        log_scratch_removed(path);
    return !removed.empty();
}

void keep_upload(std::string_view dir, std::string_view name, std::int64_t space_left)
{
    if (erase_over_space(dir, name, space_left))
        tell_space_exceeded(name);
}

namespace {

constexpr std::uint16_t copy_block_size = 2048;

void show_copied(std::int64_t copied)
{
    goto_xy(1, 11);
    clear_to_eol();
    door_output() << "Copied " << copied << " bytes";
}

// True when target, symlinks followed, is the source file itself: creating
// it would empty the source before a byte is read.
bool is_same_file(std::string_view source, std::string_view target)
{
    return dos_path_inside(target, source);
}

} // namespace

bool copy_file_locally(std::string_view source, std::string_view target, bool progress)
{
    RecordFile in;
    std::int32_t size = 0;
    if (record_open(in, source, 1) != dos_ok) {
        show_error_and_wait("File not found! Press a key.");
        return false;
    }
    if (record_count(in, size) != dos_ok) {
        record_close(in);
        show_error_and_wait("File not found! Press a key.");
        return false;
    }
    if (is_same_file(source, target)) {
        record_close(in);
        show_error_and_wait("Cannot copy a file onto itself! Press a key.");
        return false;
    }
    RecordFile out;
    int created = record_create(out, target, 1);
    if (created != dos_ok) {
        record_close(in);
        show_error_and_wait(created == dos_path_not_found ? "Directory not found! Press a key."
                                                          : "Cannot create the target file! Press a key.");
        return false;
    }
    set_colors(15, 0);
    door_output() << "Copying " << size << " bytes..." << door_line_end;

    std::array<std::uint8_t, copy_block_size> block {};
    std::int64_t copied = 0;
    bool complete = true;
    for (;;) {
        std::uint16_t got = 0;
        std::uint16_t put = 0;
        if (record_block_read(in, block.data(), copy_block_size, got) != dos_ok) {
            complete = false;
            break;
        }
        if (got == 0)
            break;
        int written = record_block_write(out, block.data(), got, put);
        copied += put;
        if (progress)
            show_copied(copied);
        if (written != dos_ok || put < got) {
            complete = false;
            break;
        }
    }
    write_line("");
    record_close(in);
    if (record_close(out) != dos_ok)
        complete = false;
    if (!complete) {
        dos_erase(target);
        show_error_and_wait("Copy failed, the partial file was removed. Press a key.");
        return false;
    }
    return true;
}
