#include "page/data_files.h"

#include <initializer_list>
#include <string>

#include "page/main_menu.h"
#include "platform/dos.h"
#include "session/console.h"

Text config_sysop_name;
Text config_bbs_name;
Text config_locked_baud;
Text config_com_port;
std::array<Text, page_root_slots> page_roots;

UserRecord current_user;
std::int32_t current_user_index = 0;
bool has_account = false;

namespace {

constexpr std::string_view user_file_name = "user.dat";

// Field offsets of the on-disk record.
constexpr std::size_t at_caller_name = 0;
constexpr std::size_t at_page_name = 51;
constexpr std::size_t at_page_root = 72;
constexpr std::size_t at_theme1 = 123;
constexpr std::size_t at_theme2 = 164;
constexpr std::size_t at_theme3 = 205;
constexpr std::size_t at_date_text = 246;
constexpr std::size_t at_max_space_kb = 255;
constexpr std::size_t at_reserved_text = 259;
constexpr std::size_t at_note = 300;
constexpr std::size_t at_account_flag = 341;

template <std::size_t N>
void put_string(UserRecordBytes& bytes, std::size_t at, const BoundedText<N>& text)
{
    bytes[at] = static_cast<std::uint8_t>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[at + 1 + i] = static_cast<std::uint8_t>(text[i]);
}

// A length byte above the field's maximum is cut to the maximum.
template <std::size_t N>
void get_string(const UserRecordBytes& bytes, std::size_t at, BoundedText<N>& text)
{
    std::size_t length = bytes[at] < N ? bytes[at] : N;
    text = std::string_view(reinterpret_cast<const char*>(bytes.data() + at + 1), length);
}

// Opens user.dat for a whole operation; every failure is the I/O error exit.
void open_user_dat(RecordFile& file) { io_check(record_open(file, user_file_name, user_record_size)); }

void read_record_at(RecordFile& file, std::int32_t n, UserRecord& record)
{
    UserRecordBytes bytes {};
    io_check(record_seek(file, n));
    io_check(record_read(file, bytes.data()));
    record = decode_user_record(bytes);
}

void write_record_at(RecordFile& file, std::int32_t n, const UserRecord& record)
{
    UserRecordBytes bytes = encode_user_record(record);
    io_check(record_seek(file, n));
    io_check(record_write(file, bytes.data()));
}

std::int32_t count_of(RecordFile& file)
{
    std::int32_t count = 0;
    io_check(record_count(file, count));
    return count;
}

// The text of a string field straight from the record's bytes (a length
// byte above the field's maximum is cut to the maximum, as when decoding).
std::string_view field_text(const UserRecordBytes& bytes, std::size_t at, std::size_t max)
{
    std::size_t length = bytes[at] < max ? bytes[at] : max;
    return std::string_view(reinterpret_cast<const char*>(bytes.data() + at + 1), length);
}

// Reads the records of an open user.dat from record 0 on, a block of
// records per read, until matches(bytes) holds; the matching record, or
// the last one read when none matched, is decoded into record.  The number
// of the matching record, or -1 when none matched.
template <typename Matches>
std::int32_t scan_records(RecordFile& file, UserRecord& record, Matches matches)
{
    constexpr std::uint16_t block_records = 64;
    std::array<UserRecordBytes, block_records> block;
    UserRecordBytes last {};
    bool any = false;
    io_check(record_seek(file, 0));
    std::int32_t n = 0;
    for (;;) {
        std::uint16_t done = 0;
        io_check(record_block_read(file, block.data(), block_records, done));
        if (done == 0) {
            if (any)
                record = decode_user_record(last);
            return -1;
        }
        for (std::uint16_t i = 0; i < done; ++i, ++n) {
            if (matches(block[i])) {
                record = decode_user_record(block[i]);
                return n;
            }
        }
        last = block[done - 1];
        any = true;
    }
}

// Scans an open user.dat into record for the page name, without regard to case.
bool holds_page_name(RecordFile& file, std::string_view page_name, UserRecord& record)
{
    auto same_name = [&](const UserRecordBytes& b) { return ascii_iequal(field_text(b, at_page_name, 20), page_name); };
    return scan_records(file, record, same_name) >= 0;
}

void fail_unless_ok(int dos_error)
{
    if (dos_error != dos_ok)
        fatal_error();
}

} // namespace

UserRecordBytes encode_user_record(const UserRecord& record)
{
    UserRecordBytes bytes {};
    put_string(bytes, at_caller_name, record.caller_name);
    put_string(bytes, at_page_name, record.page_name);
    put_string(bytes, at_page_root, record.page_root);
    put_string(bytes, at_theme1, record.theme1);
    put_string(bytes, at_theme2, record.theme2);
    put_string(bytes, at_theme3, record.theme3);
    put_string(bytes, at_date_text, record.date_text);
    auto space = static_cast<std::uint32_t>(record.max_space_kb);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at_max_space_kb + i] = static_cast<std::uint8_t>(space >> (8 * i));
    put_string(bytes, at_reserved_text, record.reserved_text);
    put_string(bytes, at_note, record.note);
    bytes[at_account_flag] = record.account_flag ? 1 : 0;
    return bytes;
}

UserRecord decode_user_record(const UserRecordBytes& bytes)
{
    UserRecord record;
    get_string(bytes, at_caller_name, record.caller_name);
    get_string(bytes, at_page_name, record.page_name);
    get_string(bytes, at_page_root, record.page_root);
    get_string(bytes, at_theme1, record.theme1);
    get_string(bytes, at_theme2, record.theme2);
    get_string(bytes, at_theme3, record.theme3);
    get_string(bytes, at_date_text, record.date_text);
    std::uint32_t space = 0;
    for (std::size_t i = 0; i < 4; ++i)
        space |= static_cast<std::uint32_t>(bytes[at_max_space_kb + i]) << (8 * i);
    record.max_space_kb = static_cast<std::int32_t>(space);
    get_string(bytes, at_reserved_text, record.reserved_text);
    get_string(bytes, at_note, record.note);
    record.account_flag = bytes[at_account_flag] != 0;
    return record;
}

void load_config()
{
    local_write_line(" \xFE Loading CONFIG.DAT");
    fatal_error_line1 = "File CONFIG.DAT is damaged or missing.";
    fatal_error_line2 = "Please run setup.... Aborting!";
    TextFile file;
    fail_unless_ok(text_open_read(file, "config.dat"));
    for (Text* setting : {&config_sysop_name, &config_bbs_name, &config_locked_baud, &config_com_port})
        fail_unless_ok(text_read_line(file, *setting));
    text_close(file);
}

void load_page_roots()
{
    local_write_line(" \xFE Loading DIRLIST.TXT");
    fatal_error_line1 = "File DIRLIST.TXT is damaged or missing.";
    fatal_error_line2 = "Fix this file and re-try.";
    TextFile file;
    fail_unless_ok(text_open_read(file, "dirlist.txt"));
    std::size_t n = 1;
    for (;; ++n) {
        int result = text_read_line(file, page_roots[n - 1]);
        if (text_eof(file))
            break;
        fail_unless_ok(result);
        if (n == page_root_slots)
            break;
    }
    text_close(file);
    local_write_line(" \xFE Using " + decimal_text(static_cast<std::int64_t>(n)) +
                     (n > 1 ? " directories." : " directory."));
}

void open_user_file()
{
    RecordFile file;
    bool usable = record_open(file, user_file_name, user_record_size) == dos_ok;
    // A file without a whole record has no defaults record to copy into new
    // accounts: it is re-created like a missing one (it holds nothing readable).
    if (usable && count_of(file) == 0) {
        record_close(file);
        usable = false;
    }
    if (!usable)
        repair_user_file();
    else
        record_close(file);
}

void repair_user_file()
{
    local_write_line(" \xFE User Data File is damaged or missing.  Correcting problem.");
    RecordFile file;
    io_check(record_create(file, user_file_name, user_record_size));
    current_user = UserRecord{};
    current_user.max_space_kb = 256;
    current_user.account_flag = false;
    write_record_at(file, 0, current_user);
    io_check(record_close(file));
    local_write_line(" \xFE Finished.  You should run ROLVEK.EXE to set user defaults.");
    dos_delay(2000);
}

void find_caller_account(std::string_view first_name, std::string_view last_name)
{
    Text key = upper_case(std::string(first_name) + " " + std::string(last_name));
    RecordFile file;
    open_user_dat(file);
    auto same_caller = [&](const UserRecordBytes& b) { return ascii_iequal(field_text(b, at_caller_name, 50), key.view()); };
    std::int32_t n = scan_records(file, current_user, same_caller);
    if (n >= 0) {
        has_account = true;
        current_user_index = n;
    }
    io_check(record_close(file));
}

void read_user_record(std::int32_t n)
{
    RecordFile file;
    open_user_dat(file);
    read_record_at(file, n, current_user);
    io_check(record_close(file));
}

void write_user_record(std::int32_t n)
{
    RecordFile file;
    open_user_dat(file);
    write_record_at(file, n, current_user);
    io_check(record_close(file));
}

std::int32_t user_record_count()
{
    RecordFile file;
    open_user_dat(file);
    std::int32_t count = count_of(file);
    io_check(record_close(file));
    return count;
}

bool page_name_taken(std::string_view page_name)
{
    RecordFile file;
    open_user_dat(file);
    bool taken = holds_page_name(file, page_name, current_user);
    io_check(record_close(file));
    return taken;
}

AppendResult append_new_account(bool (*prepare)(), void (*undo)())
{
    RecordFile file;
    open_user_dat(file);
    io_check(record_lock(file));
    UserRecord scanned;
    AppendResult result = AppendResult::name_taken;
    if (!holds_page_name(file, current_user.page_name, scanned)) {
        result = prepare() ? AppendResult::appended : AppendResult::refused;
        if (result == AppendResult::appended) {
            current_user_index = count_of(file);
            // A record that cannot be written (a full disk) takes back what
            // prepare made, so that the name stays free for a later try.
            UserRecordBytes bytes = encode_user_record(current_user);
            int e = record_seek(file, current_user_index);
            if (e == dos_ok)
                e = record_write(file, bytes.data());
            if (e != dos_ok) {
                undo();
                io_error_exit(e);
            }
        }
    }
    io_check(record_close(file)); // closing releases the lock
    return result;
}
