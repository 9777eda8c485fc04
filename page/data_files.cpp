#include "page/data_files.h"

#include <array>
#include <initializer_list>
#include <string>

#include "page/page_log.h"
#include "page/page_screen.h"
#include "platform/dos/dos.h"
#include "session/console.h"

namespace {

// Opens user.dat for a whole operation; every failure is the I/O error exit.
void open_user_dat(RecordFile& file) { io_check(record_open(file, user_file_name, user_record_size)); }

std::int32_t count_of(RecordFile& file)
{
    std::int32_t count = 0;
    io_check(record_count(file, count));
    return count;
}

// Reads the records of an open user.dat from record 0 on, a block of
// records per read, until matches(bytes) holds; the number of the matching
// record, its bytes in found, or -1 when none matched.
template <typename Matches>
std::int32_t scan_records(RecordFile& file, Matches matches, UserRecordBytes& found)
{
    constexpr std::uint16_t block_records = 64;
    std::array<UserRecordBytes, block_records> block;
    io_check(record_seek(file, 0));
    std::int32_t n = 0;
    for (;;) {
        std::uint16_t done = 0;
        io_check(record_block_read(file, block.data(), block_records, done));
        if (done == 0)
            return -1;
        for (std::uint16_t i = 0; i < done; ++i, ++n) {
            if (matches(block[i])) {
                found = block[i];
                return n;
            }
        }
    }
}

// Scans an open user.dat for the page name, without regard to case.
bool holds_page_name(RecordFile& file, std::string_view page_name)
{
    auto same_name = [&](const UserRecordBytes& b) { return ascii_iequal(user_field_text(b, UserField::page_name), page_name); };
    UserRecordBytes found {};
    return scan_records(file, same_name, found) >= 0;
}

// Rewrites record n, read as found, under the caller's whole name; user
// keeps the record as it is in the file.  A file that cannot be locked or
// written (read-only) or a record changed meanwhile stays as it is: the
// caller is served the account either way, as before the mark.
void mark_whole_name(std::int32_t n, const UserRecordBytes& found, std::string_view whole_name, UserRecord& user)
{
    RecordFile file;
    UserRecordBytes now {};
    if (open_user_file_locked(file) == dos_ok && read_user_bytes(file, n, now) == dos_ok && now == found) {
        UserRecord marked = user;
        marked.caller_name = whole_name;
        marked.account_flag = whole_name_flag;
        UserRecordBytes new_bytes = found;
        encode_user_field(new_bytes, marked, UserField::caller_name);
        encode_user_field(new_bytes, marked, UserField::account_flag);
        if (rewrite_user_bytes(file, n, found, new_bytes) == dos_ok)
            user = marked;
    }
    record_close(file); // closing releases the lock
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

Config load_config()
{
    local_write_line(" \xFE Loading CONFIG.DAT");
    TextFile file;
    fail_unless_ok(text_open_read(file, "config.dat"), config_file);
    Config config;
    for (Text* setting : {&config.sysop_name, &config.bbs_name, &config.locked_baud, &config.com_port})
        fail_unless_ok(text_read_line(file, *setting), config_file);
    text_close(file);
    return config;
}

PageRoots load_page_roots()
{
    local_write_line(" \xFE Loading DIRLIST.TXT");
    PageRoots page_roots;
    std::size_t n = 0;
    fail_unless_ok(read_page_roots(page_roots, n), dirlist_file);
    local_write_line(" \xFE Using " + decimal_text(static_cast<std::int64_t>(n)) +
                     (n > 1 ? " directories." : " directory."));
    return page_roots;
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
    local_notice_line(" \xFE User Data File is damaged or missing.  Correcting problem.");
    RecordFile file;
    io_check(record_create(file, user_file_name, user_record_size));
    io_check(write_user_bytes(file, 0, encode_user_record(defaults_record())));
    io_check(record_close(file));
    local_notice_line(" \xFE Finished.  You should run ROLVEK.EXE to set user defaults.");
    dos_delay(2000);
}

Account find_caller_account(std::string_view whole_name, std::string_view run_together_name)
{
    Account account;
    const BoundedText<50> key = record_name_of(whole_name);
    const BoundedText<50> old_key = record_name_of(run_together_name);
    if (key.empty())
        return account;
    // One pass: a record of the whole name wins wherever it is; the first
    // record of the earlier kind under the old name is kept on the way.
    const bool old_key_differs = old_key != key.view();
    std::int32_t earlier = -1;
    std::int32_t passed = 0;
    UserRecordBytes earlier_bytes {};
    auto whole_name_holder = [&](const UserRecordBytes& b) {
        if (ascii_iequal(record_owner_name(b), key.view()))
            return true;
        if (earlier < 0 && old_key_differs && record_flag(b) == run_together_name_flag &&
            ascii_iequal(record_owner_name(b), old_key.view())) {
            earlier = passed;
            earlier_bytes = b;
        }
        ++passed;
        return false;
    };
    RecordFile file;
    open_user_dat(file);
    UserRecordBytes found {};
    std::int32_t n = scan_records(file, whole_name_holder, found);
    io_check(record_close(file));
    if (n < 0) {
        n = earlier;
        found = earlier_bytes;
    }
    if (n < 0)
        return account;
    account = {true, n, decode_user_record(found)};
    if (account.user.account_flag != whole_name_flag) {
        const std::string earlier_name = account.user.caller_name.str();
        mark_whole_name(n, found, key, account.user);
        if (account.user.caller_name.view() != earlier_name)
            log_account_taken_up(account, earlier_name);
    }
    return account;
}

UserRecord read_user_record(std::int32_t n)
{
    RecordFile file;
    open_user_dat(file);
    UserRecordBytes bytes {};
    io_check(read_user_bytes(file, n, bytes));
    io_check(record_close(file));
    return decode_user_record(bytes);
}

void write_setup_fields(std::int32_t n, const UserRecord& user)
{
    RecordFile file;
    io_check(open_user_file_locked(file));
    UserRecordBytes old_bytes {};
    io_check(read_user_bytes(file, n, old_bytes));
    UserRecordBytes new_bytes = old_bytes;
    for (UserField field : {UserField::theme1, UserField::theme2, UserField::theme3, UserField::note})
        encode_user_field(new_bytes, user, field);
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
    bool taken = holds_page_name(file, page_name);
    io_check(record_close(file));
    return taken;
}

AppendResult append_new_account(const UserRecord& user, std::int32_t& index, AccountStep prepare, AccountUndo undo)
{
    RecordFile file;
    io_check(open_user_file_locked(file));
    AppendResult result = AppendResult::name_taken;
    if (!holds_page_name(file, user.page_name)) {
        result = prepare(user) ? AppendResult::appended : AppendResult::refused;
        if (result == AppendResult::appended) {
            index = count_of(file);
            // A record that cannot be written (a full disk) takes back what
            // prepare made, so that the name stays free for a later try.
            int e = write_user_bytes(file, index, encode_user_record(user));
            if (e != dos_ok) {
                undo(user);
                io_error_exit(e);
            }
        }
    }
    io_check(record_close(file)); // closing releases the lock
    return result;
}
