// The fields the user editor sets, read from FIELD=VALUE arguments and laid
// into a user record's bytes through the door's own record layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page/user_file.h"

constexpr std::int32_t max_space_kb_allowed = 2000000;

struct FieldEdit {
    UserField field = UserField::max_space_kb; // one of the settable fields
    std::int32_t space_kb = 0;                 // for max_space_kb
    std::string text;                          // CP437; for root the name as typed
};

// Reads one FIELD=VALUE argument (field names without regard to case):
// space, note, theme1..theme3, name, root.  false with a one-line problem
// when the field is unknown or the value is not one the field takes: space
// a whole number of KB from 0 to 2000000, the texts UTF-8 of characters
// that CP437 has and no control characters, the note and theme lines at
// most 40 characters, the name not empty (stored in upper case without
// outer spaces, cut to 50, as account creation stores it).
bool parse_field_edit(std::string_view argument, FieldEdit& edit, std::string& problem);

// The field's name as the editor shows and reads it.
std::string_view field_name(UserField field);

// The edits applied to record, in order, and their fields laid into bytes;
// every other byte stays, but that a name edit also marks the record as
// one of the owner's whole name (account_flag).  A root edit's text must already be the slot of
// dirlist.txt it names.
void apply_field_edits(const std::vector<FieldEdit>& edits, UserRecord& record, UserRecordBytes& bytes);
