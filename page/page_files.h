// The files of a page directory as browsing and the contents screen use
// them: the names shown, the transfer command lines and local copies (the
// list and its space come from page_paths.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page/page_paths.h"

// Each name padded with spaces to 16 characters, no line ends, then two
// empty lines.
void show_file_names(const std::vector<PageFile>& files);

// "Choose a protocol: ..." and keys until X, Y or Z (either case); returns
// the upper-case letter.
char ask_protocol();

enum class TransferDirection { upload, download };

// The batch file of the protocol and direction, then config_locked_baud,
// config_com_port and the path, separated by single spaces.
std::string transfer_command_line(char protocol, TransferDirection direction, std::string_view path);

// Runs the transfer through the command interpreter and waits for it; what
// the transfer program does is not examined.
void run_transfer(char protocol, TransferDirection direction, std::string_view path);

// Copies source to target in 2048-byte blocks with "Copying N bytes...";
// with progress, "Copied N bytes" on row 11 after each block.  A source
// that cannot be read, a target that cannot be created or a copy that
// stops short gives a message and a key wait, and false.
bool copy_file_locally(std::string_view source, std::string_view target, bool progress);

// Colour 12, the line, and a key wait.
void show_error_and_wait(std::string_view line);
