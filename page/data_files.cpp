#include "page/data_files.h"

#include <initializer_list>
#include <string>

#include "page/page_screen.h"
#include "platform/dos.h"
#include "session/console.h"

Text config_sysop_name;
Text config_bbs_name;
Text config_locked_baud;
Text config_com_port;
PageRoots page_roots;

UserRecord current_user;
std::int32_t current_user_index = 0;
bool has_account = false;

namespace {

// Opens user.dat for a whole operation; every failure is the I/O error exit.
void open_user_dat(RecordFile& file) { io_check(record_open(file, user_file_name, user_record_size)); }

void read_record_at(RecordFile& file, std::int32_t n, UserRecord& record)
{
    UserRecordBytes bytes {};
    io_check(read_user_bytes(file, n, bytes));
    record = decode_user_record(bytes);
}

void write_record_at(RecordFile& file, std::int32_t n, const UserRecord& record)
{
    io_check(write_user_bytes(file, n, encode_user_record(record)));
}

std::int32_t count_of(RecordFile& file)
{
    std::int32_t count = 0;
    io_check(record_count(file, count));
    return count;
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
    auto same_name = [&](const UserRecordBytes& b) { return ascii_iequal(user_field_text(b, UserField::page_name), page_name); };
    return scan_records(file, record, same_name) >= 0;
}

// A start-up file that cannot be read ends the door with its two lines.
struct StartupFile {
    std::string_view line1;
    std::string_view line2;
};
constexpr StartupFile config_file = {"File CONFIG.DAT is damaged or missing.", "Please run setup.... Aborting!"};
constexpr StartupFile dirlist_file = {"File DIRLIST.TXT is damaged or missing.", "Fix this file and re-try."};

void fail_unless_ok(int dos_error, const StartupFile& file)
{
    if (dos_error != dos_ok)
        fatal_error(file.line1, file.line2);
}

} // namespace

void load_config()
{
    local_write_line(" \xFE Loading CONFIG.DAT");
    TextFile file;
    fail_unless_ok(text_open_read(file, "config.dat"), config_file);
    for (Text* setting : {&config_sysop_name, &config_bbs_name, &config_locked_baud, &config_com_port})
        fail_unless_ok(text_read_line(file, *setting), config_file);
    text_close(file);
}

void load_page_roots()
{
    local_write_line(" \xFE Loading DIRLIST.TXT");
    std::size_t n = 0;
    fail_unless_ok(read_page_roots(page_roots, n), dirlist_file);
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
    current_user = defaults_record();
    write_record_at(file, 0, current_user);
    io_check(record_close(file));
    local_write_line(" \xFE Finished.  You should run ROLVEK.EXE to set user defaults.");
    dos_delay(2000);
}

void find_caller_account(std::string_view first_name, std::string_view last_name)
{
    // Compared as the record keeps it: a longer name was cut to the field.
    BoundedText<50> key = upper_case(std::string(first_name) + " " + std::string(last_name)).view();
    RecordFile file;
    open_user_dat(file);
    auto same_caller = [&](const UserRecordBytes& b) {
        return ascii_iequal(user_field_text(b, UserField::caller_name), key.view());
    };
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

void write_setup_fields(std::int32_t n)
{
    RecordFile file;
    io_check(open_user_file_locked(file));
    UserRecordBytes old_bytes {};
    io_check(read_user_bytes(file, n, old_bytes));
    UserRecordBytes new_bytes = old_bytes;
    for (UserField field : {UserField::theme1, UserField::theme2, UserField::theme3, UserField::note})
        encode_user_field(new_bytes, current_user, field);
    io_check(rewrite_user_bytes(file, n, old_bytes, new_bytes));
    io_check(record_close(file)); // closing releases the lock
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
    io_check(open_user_file_locked(file));
    UserRecord scanned;
    AppendResult result = AppendResult::name_taken;
    if (!holds_page_name(file, current_user.page_name, scanned)) {
        result = prepare() ? AppendResult::appended : AppendResult::refused;
        if (result == AppendResult::appended) {
            current_user_index = count_of(file);
            // A record that cannot be written (a full disk) takes back what
            // prepare made, so that the name stays free for a later try.
            int e = write_user_bytes(file, current_user_index, encode_user_record(current_user));
            if (e != dos_ok) {
                undo();
                io_error_exit(e);
            }
        }
    }
    io_check(record_close(file)); // closing releases the lock
    return result;
}
