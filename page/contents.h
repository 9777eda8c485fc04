// The owner's page contents screen: the file list with space used and left,
// upload, download and erase, and the space check after every upload.
#pragma once

// Requires has_account; returns to the setup screen.
void manage_page_contents();
