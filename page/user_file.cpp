#include "page/user_file.h"

namespace {

struct FieldSpot {
    std::size_t at;  // offset of the field in the record
    std::size_t max; // a string's maximum length, or the integer's size
};

// Indexed by UserField.
constexpr FieldSpot spots[] = {
    {0, 50},    // caller_name
    {51, 20},   // page_name
    {72, 50},   // page_root
    {123, 40},  // theme1
    {164, 40},  // theme2
    {205, 40},  // theme3
    {246, 8},   // date_text
    {255, 4},   // max_space_kb
    {259, 40},  // reserved_text
    {300, 40},  // note
    {341, 1},   // account_flag
};

constexpr FieldSpot spot_of(UserField field) { return spots[static_cast<std::size_t>(field)]; }

constexpr UserField all_fields[] = {
    UserField::caller_name, UserField::page_name,    UserField::page_root,     UserField::theme1,
    UserField::theme2,      UserField::theme3,       UserField::date_text,     UserField::max_space_kb,
    UserField::reserved_text, UserField::note,       UserField::account_flag,
};

std::string_view text_of(const UserRecord& record, UserField field)
{
    switch (field) {
    case UserField::caller_name: return record.caller_name;
    case UserField::page_name: return record.page_name;
    case UserField::page_root: return record.page_root;
    case UserField::theme1: return record.theme1;
    case UserField::theme2: return record.theme2;
    case UserField::theme3: return record.theme3;
    case UserField::date_text: return record.date_text;
    case UserField::reserved_text: return record.reserved_text;
    case UserField::note: return record.note;
    case UserField::max_space_kb:
    case UserField::account_flag: break;
    }
    return {};
}

// A length byte, the characters, and zeros for the rest of the field.
void put_string(UserRecordBytes& bytes, FieldSpot spot, std::string_view text)
{
    bytes[spot.at] = static_cast<std::uint8_t>(text.size());
    for (std::size_t i = 0; i < spot.max; ++i)
        bytes[spot.at + 1 + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
}

} // namespace

void encode_user_field(UserRecordBytes& bytes, const UserRecord& record, UserField field)
{
    FieldSpot spot = spot_of(field);
    switch (field) {
    case UserField::max_space_kb: {
        auto space = static_cast<std::uint32_t>(record.max_space_kb);
        for (std::size_t i = 0; i < 4; ++i)
            bytes[spot.at + i] = static_cast<std::uint8_t>(space >> (8 * i));
        break;
    }
    case UserField::account_flag:
        bytes[spot.at] = record.account_flag;
        break;
    default:
        put_string(bytes, spot, text_of(record, field));
        break;
    }
}

std::string_view user_field_text(const UserRecordBytes& bytes, UserField field)
{
    FieldSpot spot = spot_of(field);
    std::size_t length = bytes[spot.at] < spot.max ? bytes[spot.at] : spot.max;
    return std::string_view(reinterpret_cast<const char*>(bytes.data() + spot.at + 1), length);
}

UserRecordBytes encode_user_record(const UserRecord& record)
{
    UserRecordBytes bytes {};
    for (UserField field : all_fields)
        encode_user_field(bytes, record, field);
    return bytes;
}

UserRecord decode_user_record(const UserRecordBytes& bytes)
{
    UserRecord record;
    record.caller_name = user_field_text(bytes, UserField::caller_name);
    record.page_name = user_field_text(bytes, UserField::page_name);
    record.page_root = user_field_text(bytes, UserField::page_root);
    record.theme1 = user_field_text(bytes, UserField::theme1);
    record.theme2 = user_field_text(bytes, UserField::theme2);
    record.theme3 = user_field_text(bytes, UserField::theme3);
    record.date_text = user_field_text(bytes, UserField::date_text);
    std::size_t at = spot_of(UserField::max_space_kb).at;
    std::uint32_t space = 0;
    for (std::size_t i = 0; i < 4; ++i)
        space |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    record.max_space_kb = static_cast<std::int32_t>(space);
    record.reserved_text = user_field_text(bytes, UserField::reserved_text);
    record.note = user_field_text(bytes, UserField::note);
    record.account_flag = bytes[spot_of(UserField::account_flag).at];
    return record;
}

BoundedText<50> record_name_of(std::string_view whole_name) { return ascii_upper(without_outer_spaces(whole_name)); }

std::string_view record_owner_name(const UserRecordBytes& bytes)
{
    return without_outer_spaces(user_field_text(bytes, UserField::caller_name));
}

std::uint8_t record_flag(const UserRecordBytes& bytes) { return bytes[spot_of(UserField::account_flag).at]; }

UserRecord defaults_record()
{
    UserRecord record;
    record.max_space_kb = 256;
    record.account_flag = defaults_record_flag;
    return record;
}

int open_user_file_locked(RecordFile& file)
{
    if (int e = record_open(file, user_file_name, user_record_size))
        return e;
    return record_lock(file);
}

int count_user_records(RecordFile& file, std::int32_t& count, bool& whole)
{
    // The same descriptor seen as bytes: no second open, which could lose the lock.
    RecordFile as_bytes = file;
    as_bytes.record_size = 1;
    std::int32_t size = 0;
    int e = record_count(as_bytes, size);
    count = size / user_record_size;
    whole = size % user_record_size == 0;
    return e;
}

int read_user_bytes(RecordFile& file, std::int32_t n, UserRecordBytes& bytes)
{
    if (int e = record_seek(file, n))
        return e;
    return record_read(file, bytes.data());
}

int write_user_bytes(RecordFile& file, std::int32_t n, const UserRecordBytes& bytes)
{
    if (int e = record_seek(file, n))
        return e;
    return record_write(file, bytes.data());
}

int rewrite_user_bytes(RecordFile& file, std::int32_t n, const UserRecordBytes& old_bytes,
                       const UserRecordBytes& new_bytes)
{
    int e = write_user_bytes(file, n, new_bytes);
    if (e != dos_ok)
        write_user_bytes(file, n, old_bytes);
    return e;
}
