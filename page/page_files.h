// The files of a page directory as browsing and the contents screen use
// them: the names shown, the transfer command lines, uploads held to the
// space left, left-over scratch directories removed, and local copies (the
// list and its space come from page_paths.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page/data_files.h"
#include "page/page_paths.h"
#include "platform/dos/dos.h"

// Each name padded with spaces to 16 characters, no line ends, then two
// empty lines.
void show_file_names(const std::vector<PageFile>& files);

// "Choose a protocol: ..." and keys until X, Y or Z (either case); returns
// the upper-case letter.
char ask_protocol();

enum class TransferDirection { upload, download };

// The batch file of the protocol and direction ("Zup.BAT", "Z.BAT").
std::string transfer_batch_file(char protocol, TransferDirection direction);

// The batch file of the protocol and direction, then the locked baud rate
// and the COM port of config and the path, separated by single spaces.
std::string transfer_command_line(const Config& config, char protocol, TransferDirection direction,
                                  std::string_view path);

// What came of a remote transfer.
struct TransferResult {
    int start_error = 0;          // the DOS error of starting the batch file, 0 when it ran
    int exit_code = 0;            // its exit status (128 + the signal that ended it)
    ChildEnd ended = ChildEnd::by_itself;
    std::int64_t bytes_kept = -1; // an upload: the size of the file stored under its name, -1 for none
    std::int64_t bytes_arrived = 0; // an upload: the most its files came to while it arrived
    bool over_space = false;      // an upload that passed the space left, and so was not kept
};

// Sends the page file through the protocol's download batch file, which
// runs within the caller's time; logs the transfer; the session ends as
// the time limit or an ending signal has it if either came meanwhile;
// then tells the caller and the sysop whether the transfer succeeded (its
// exit status 0) and waits for a key.
TransferResult send_page_file(const Config& config, char protocol, std::string_view path);

// Receives the file of that name into dir through the protocol's upload
// batch file, whose programs get a scratch directory in dir that goes when
// they end.  No file they write may reach space_left + 1 bytes, and they
// are ended as the time limit ends them once their scratch directory holds
// more than space_left bytes or more entries than a page may hold.  Then
// keep_upload's check, the log, the end of the session as for a download,
// and the result as for a download, with the size kept (an exit status 0
// with no file kept is a failure), or the space-limit message when the
// upload passed the space left.
TransferResult receive_page_file(const Config& config, char protocol, std::string_view dir, std::string_view name,
                                 std::int64_t space_left);

// At the start of an upload into dir: the scratch directories that doors
// ended without removing them left there (no running door holds them, and
// they are older than this session's minutes, the longest a transfer can
// run) are removed and logged.  True when one was.
bool remove_left_scratch(std::string_view dir);

// After an upload of that name into dir (received or copied): the stored
// file gets the normal mode (rw-r--r-- less the umask), and one larger
// than space_left is erased with the space-limit message.
void keep_upload(std::string_view dir, std::string_view name, std::int64_t space_left);

// Copies source to target in 2048-byte blocks with "Copying N bytes...";
// with progress, "Copied N bytes" on row 11 after each block.  A source
// that cannot be read, a target that cannot be created or a copy that
// stops short gives a message and a key wait, and false.
bool copy_file_locally(std::string_view source, std::string_view target, bool progress);
