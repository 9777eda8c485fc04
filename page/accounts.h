// Account creation for a caller without a page, and the owner's setup
// screen with the theme lines, the note and the page contents.
#pragma once

// The account-creation dialogue; on success the page directory exists, the
// record is appended to user.dat and has_account is set.
void create_account();

// The setup screen until Q, which writes current_user back to user.dat.
void show_personal_setup();

