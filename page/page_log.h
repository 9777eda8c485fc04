// The page service's events in the sysop's log (session/door_log.h): an
// account created, a page visited, a transfer, a left-over scratch
// directory removed, a plug-in hand-off.
#pragma once

#include <string_view>

#include "page/browse.h"
#include "page/data_files.h"
#include "page/page_files.h"

// The account, just appended to user.dat.
void log_account_created(const Account& account);
// The account of the earlier kind that its owner took up, just rewritten
// under the owner's whole name, and the name it held before.
void log_account_taken_up(const Account& account, std::string_view earlier_name);
// The address of the visit, and whether it named a page (and file) that is there.
void log_page_visit(const Visit& visit, bool found);
// A transfer that has ended: the file, the protocol letter, the direction,
// the bytes (an upload's that arrived, a download's file size), the
// transfer program's exit code (or the DOS error that kept its batch file
// from starting) and what ended it.
void log_transfer(char protocol, TransferDirection direction, std::string_view path, const TransferResult& result);
// A scratch directory that a door left behind, removed (its host path).
void log_scratch_removed(std::string_view host_path);
// The hand-off to a plug-in, which ends the session.
void log_plugin_hand_off(std::string_view menu_text, std::string_view command_line);
