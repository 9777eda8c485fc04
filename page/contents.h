// The owner's page contents screen: the file list with space used and left,
// upload, download and erase, and the space check after every upload.
#pragma once

#include "page/data_files.h"

// The screen of user's page, with transfers as config sets them; returns to
// the setup screen.
void manage_page_contents(const Config& config, const UserRecord& user);
