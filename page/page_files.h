// The files of a page directory as browsing and the contents screen use
// them: the list and its space, the transfer command lines and local copies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PageFile {
    std::string name;
    std::int32_t size = 0;
};

// The ordinary files of dir (no hidden or system files, no directories, no
// symlinks leading out of it) in directory order.
std::vector<PageFile> list_page_files(std::string_view dir);

// Each name padded with spaces to 16 characters, no line ends, then two
// empty lines.
void show_file_names(const std::vector<PageFile>& files);

// The bytes the page directory holds: every file in it whatever its name
// or attributes, and what its subdirectories hold (an upload's scratch
// directory among them), down to a few levels.  Entries whose path leads
// out of the page, and a directory that holds the one it is in (a link
// back up), are not counted.
std::int64_t space_used(std::string_view dir);

// The size of the ordinary file of that name in dir; 0 when there is none.
std::int64_t page_file_size(std::string_view dir, std::string_view name);

// "Choose a protocol: ..." and keys until X, Y or Z (either case); returns
// the upper-case letter.
char ask_protocol();

enum class TransferDirection { upload, download };

// The batch file of the protocol and direction, then config_locked_baud,
// config_com_port and the path, separated by single spaces.
std::string transfer_command_line(char protocol, TransferDirection direction, std::string_view path);

// Sends the page file through the protocol's download batch file.  What
// the transfer program does is not examined; it runs within the caller's
// time, and the session ends as the time limit does when that ran out.
void send_page_file(char protocol, std::string_view path);

// Receives the file of that name into dir through the protocol's upload
// batch file, whose programs write no file larger than space_left bytes;
// then keep_upload, and the end of the session when the caller's time ran
// out meanwhile.
void receive_page_file(char protocol, std::string_view dir, std::string_view name, std::int64_t space_left);

// After an upload of that name into dir (received or copied): the stored
// file gets the normal mode (rw-r--r-- less the umask), and one larger
// than space_left is erased with "File NAME exceeded your space limit and
// was erased.".
void keep_upload(std::string_view dir, std::string_view name, std::int64_t space_left);

// Copies source to target in 2048-byte blocks with "Copying N bytes...";
// with progress, "Copied N bytes" on row 11 after each block.  A source
// that cannot be read, a target that cannot be created or a copy that
// stops short gives a message and a key wait, and false.
bool copy_file_locally(std::string_view source, std::string_view target, bool progress);

// Colour 12, the line, and a key wait.
void show_error_and_wait(std::string_view line);
