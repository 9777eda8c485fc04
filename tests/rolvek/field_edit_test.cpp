// The fields the user editor sets: values read from FIELD=VALUE arguments,
// and laid into a record's bytes through the door's record layout.
#include <gtest/gtest.h>

#include "page/user_file.h"
#include "rolvek/field_edit.h"

namespace {

struct Span {
    UserField field;
    std::size_t at, size;
};

// The record's fields by offset and size, as the door's files have them.
constexpr Span spans[] = {
    {UserField::caller_name, 0, 51},    {UserField::page_name, 51, 21},     {UserField::page_root, 72, 51},
    {UserField::theme1, 123, 41},       {UserField::theme2, 164, 41},       {UserField::theme3, 205, 41},
    {UserField::date_text, 246, 9},     {UserField::max_space_kb, 255, 4},  {UserField::reserved_text, 259, 41},
    {UserField::note, 300, 41},         {UserField::account_flag, 341, 1},
};

Span span_of(UserField field)
{
    for (const Span& s : spans)
        if (s.field == field)
            return s;
    return {};
}

// A record as an old editor may have left it: every byte past each text's
// length holds what its buffer held.
UserRecordBytes record_with_leftovers()
{
    UserRecord r;
    r.caller_name = "JANE ROE";
    r.page_name = "JANE";
    r.page_root = "PAGES";
    r.theme1 = "one";
    r.note = "old note";
    r.date_text = "00/00/00";
    r.max_space_kb = 256;
    r.account_flag = true;
    UserRecordBytes bytes = encode_user_record(r);
    for (const Span& s : spans)
        if (s.size > 4)
            for (std::size_t i = s.at + 1 + bytes[s.at]; i < s.at + s.size; ++i)
                bytes[i] = 0xEE;
    return bytes;
}

FieldEdit parsed(std::string_view argument)
{
    FieldEdit edit;
    std::string problem;
    EXPECT_TRUE(parse_field_edit(argument, edit, problem)) << argument << ": " << problem;
    return edit;
}

} // namespace

TEST(FieldEdit, AcceptedValuesAreReadAsTheDoorStoresThem)
{
    struct Case {
        std::string argument;
        UserField field;
        std::int32_t space;
        std::string text;
    } cases[] = {
        {"space=0", UserField::max_space_kb, 0, ""},
        {"space=2000000", UserField::max_space_kb, 2000000, ""},
        {"SPACE=0042", UserField::max_space_kb, 42, ""},
        {"note=", UserField::note, 0, ""},
        {"note=a=b", UserField::note, 0, "a=b"},
        {"theme1=" + std::string(40, 'x'), UserField::theme1, 0, std::string(40, 'x')},
        {"theme2=Caf\xC3\xA9 \xE2\x96\x91\xE2\x96\x92\xE2\x96\x93", UserField::theme2, 0, "Caf\x82 \xB0\xB1\xB2"},
        {"theme3=\xC3\xA9" + std::string(39, 'y'), UserField::theme3, 0, "\x82" + std::string(39, 'y')},
        {"name=j\xC3\xB6rg doe", UserField::caller_name, 0, "J\x94RG DOE"},
        {"name=" + std::string(60, 'a'), UserField::caller_name, 0, std::string(50, 'A')},
        {"root=homes", UserField::page_root, 0, "homes"},
    };
    for (const Case& c : cases) {
        FieldEdit edit = parsed(c.argument);
        EXPECT_EQ(edit.field, c.field) << c.argument;
        EXPECT_EQ(edit.space_kb, c.space) << c.argument;
        EXPECT_EQ(edit.text, c.text) << c.argument;
    }
}

TEST(FieldEdit, RefusedValuesNameTheProblem)
{
    struct Case {
        std::string argument;
        std::string problem;
    } cases[] = {
        {"space", "'space' is not FIELD=VALUE"},
        {"colour=red", "unknown field 'colour'"},
        {"page=NEW", "unknown field 'page'"},
        {"=1", "unknown field ''"},
        {"space=", "space must be a whole number of KB, not ''"},
        {"space=-1", "whole number"},
        {"space=+5", "whole number"},
        {"space= 5", "whole number"},
        {"space=12k", "whole number"},
        {"space=1e3", "whole number"},
        {"space=2000001", "space 2000001 is out of range (0 to 2000000 KB)"},
        {"space=99999999999999999999", "out of range"},
        {"note=" + std::string(41, 'x'), "note is 41 characters long, at most 40"},
        {"theme1=\xC3\xA9" + std::string(40, 'y'), "theme1 is 41 characters long, at most 40"},
        {"theme2=smile \xE2\x98\xBA", "theme2: '\xE2\x98\xBA' is not in code page 437"},
        {"theme3=\xE9t\xE9", "theme3 is not UTF-8 text"},
        {"note=\xC0\xAF", "note is not UTF-8 text"},          // overlong "/"
        {"note=\xED\xA0\x80", "note is not UTF-8 text"},      // a surrogate
        {"note=cut \xE2\x96", "note is not UTF-8 text"},
        {"note=tab\there", "note holds a control character"},
        {"note=\x1B[2J", "note holds a control character"},
        {"name=", "name must not be empty"},
        {"name=a\nb", "name holds a control character"},
        {"root=", "root must name a root of dirlist.txt"},
    };
    for (const Case& c : cases) {
        FieldEdit edit;
        std::string problem;
        EXPECT_FALSE(parse_field_edit(c.argument, edit, problem)) << c.argument;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.argument << ": " << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << c.argument;
    }
}

// Each edit changes the bytes of its own field alone, laid out as the door
// lays a new record out: length byte, characters, zeros; a name edit also
// marks the record as one of the owner's whole name.
TEST(FieldEdit, OnlyTheEditedFieldsBytesChange)
{
    struct Case {
        std::string argument;
        std::string field_bytes;
    } cases[] = {
        {"space=1024", std::string("\x00\x04\x00\x00", 4)},
        {"space=2000000", std::string("\x80\x84\x1E\x00", 4)},
        {"note=Hi", "\x02Hi" + std::string(38, '\0')},
        {"note=", std::string(41, '\0')},
        {"theme1=\xE2\x96\x91", "\x01\xB0" + std::string(39, '\0')},
        {"theme3=" + std::string(40, 'z'), "\x28" + std::string(40, 'z')},
        {"name=John Doe", "\x08JOHN DOE" + std::string(42, '\0')},
        {"name=  John  Van Dyke ", "\x0EJOHN  VAN DYKE" + std::string(36, '\0')},
        {"root=HOMES", "\x05HOMES" + std::string(45, '\0')},
    };
    for (const Case& c : cases) {
        const UserRecordBytes before = record_with_leftovers();
        UserRecordBytes bytes = before;
        UserRecord record = decode_user_record(bytes);
        FieldEdit edit = parsed(c.argument);
        apply_field_edits({edit}, record, bytes);
        Span s = span_of(edit.field);
        const bool marks = edit.field == UserField::caller_name;
        EXPECT_EQ(bytes[user_record_size - 1], marks ? whole_name_flag : before[user_record_size - 1]) << c.argument;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            if (i < s.at || i >= s.at + s.size) {
                EXPECT_EQ(bytes[i], before[i]) << c.argument << ": byte " << i << " changed";
            }
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + s.at, s.size), c.field_bytes) << c.argument;
    }
}

TEST(FieldEdit, LaterEditsOfOneFieldWinAndTheRecordFollows)
{
    UserRecordBytes bytes = record_with_leftovers();
    UserRecord record = decode_user_record(bytes);
    apply_field_edits({parsed("note=first"), parsed("space=5"), parsed("note=second")}, record, bytes);
    EXPECT_EQ(record.note, "second");
    EXPECT_EQ(record.max_space_kb, 5);
    EXPECT_EQ(decode_user_record(bytes).note, "second");
    EXPECT_EQ(decode_user_record(bytes).max_space_kb, 5);
}

// The shared layout: a field laid alone is the same as in a whole new record.
TEST(UserFieldEncoding, EachFieldAloneMatchesTheWholeRecord)
{
    UserRecord r;
    r.caller_name = "A B";
    r.page_name = "AB";
    r.page_root = "PAGES";
    r.theme1 = "1";
    r.theme2 = "22";
    r.theme3 = "333";
    r.date_text = "00/00/00";
    r.max_space_kb = -2;
    r.reserved_text = "r";
    r.note = "n";
    r.account_flag = true;
    const UserRecordBytes whole = encode_user_record(r);
    for (const Span& s : spans) {
        UserRecordBytes bytes = record_with_leftovers();
        encode_user_field(bytes, r, s.field);
        EXPECT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(s.at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(s.at + s.size),
                               whole.begin() + static_cast<std::ptrdiff_t>(s.at)))
            << "field at " << s.at;
    }
    EXPECT_EQ(user_field_text(whole, UserField::theme3), "333");
    UserRecordBytes overlong = whole;
    overlong[51] = 0xFF;
    EXPECT_EQ(user_field_text(overlong, UserField::page_name).size(), 20u);
}
