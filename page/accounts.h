// Account creation for a caller without a page, and the owner's setup
// screen with the theme lines, the note and the page contents.
#pragma once

#include "page/data_files.h"

// The account-creation dialogue, with a page root chosen from page_roots;
// on success the page directory exists, the record is appended to user.dat
// and account holds it.
void create_account(const PageRoots& page_roots, Account& account);

// The setup screen of account until Q, which writes its edits back to
// user.dat.
void show_personal_setup(const Config& config, Account& account);
