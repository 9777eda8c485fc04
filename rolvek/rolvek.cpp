#include "rolvek/rolvek.h"

#include <algorithm>
#include <string_view>

#include "page/dirlist.h"
#include "page/page_paths.h"
#include "page/user_file.h"
#include "platform/host/cp437.h"
#include "platform/dos/dos.h"
#include "platform/program.h"
#include "platform/dos/screen.h"
#include "rolvek/field_edit.h"

namespace {

constexpr std::string_view usage_text =
    "Usage: rolvek [--dir DIR] VERB [ARGUMENTS]\n"
    "The user editor of the Vistrel door: works on user.dat in the door\n"
    "directory (the current directory, or DIR).\n"
    "\n"
    "  rolvek list [--long]            one line per account: record, page name,\n"
    "                                  owner, page root, allowance and space used\n"
    "                                  in KB, files; --long adds the theme lines\n"
    "                                  and note\n"
    "  rolvek show PAGE                every field of one account, the space and\n"
    "                                  files its page uses; removes the scratch\n"
    "                                  directories that ended doors left there\n"
    "  rolvek set PAGE FIELD=VALUE...  change fields of one account:\n"
    "      space=KB                    the allowance, 0 to 2000000\n"
    "      note=TEXT theme1=TEXT theme2=TEXT theme3=TEXT\n"
    "                                  at most 40 characters of code page 437\n"
    "      name=NAME                   the owner's name as the BBS reports it\n"
    "      root=ROOT                   a root of dirlist.txt: the page directory\n"
    "                                  moves there\n"
    "  rolvek defaults [space=KB]      show or change the allowance that new\n"
    "                                  accounts get\n"
    "  rolvek remove PAGE [--files]    retire an account: the owner may create a\n"
    "                                  new one and the page name is free again;\n"
    "                                  --files also deletes the page directory\n"
    "\n"
    "Page names match without regard to case.  Every run takes the lock that\n"
    "the door's nodes take to create accounts, so rolvek may run while callers\n"
    "are on.\n"
    "\n"
    "Exit status: 0 done; 1 a wrong command line or value; 2 user.dat,\n"
    "dirlist.txt or a page directory could not be used (nothing was changed).\n";

struct Tool {
    std::ostream& out;
    std::ostream& err;
};

int fail(Tool& tool, int code, const std::string& message)
{
    tool.err << "rolvek: " << message << '\n';
    return code;
}

std::string dos_text(int dos_error) { return std::string(dos_error_text(dos_error)); }

// A CP437 text as the sysop's terminal shows it.
std::string utf8_of(std::string_view cp437)
{
    std::string out;
    for (char c : cp437)
        out += cp437_to_utf8(static_cast<std::uint8_t>(c));
    return out;
}

std::string page_directory(const UserRecord& record) { return page_file_path(record.page_root, record.page_name); }

// A directory of that plain name under root (a symlink to one counts).
bool page_directory_exists(const UserRecord& record)
{
    if (!is_plain_file_name(record.page_name))
        return false;
    SearchRec rec;
    return find_first(page_directory(record), attr_directory | attr_hidden | attr_system, rec) == dos_ok &&
           (rec.attr & attr_directory) != 0;
}

// The space the page's files take as the door counts it, in whole KB
// rounded up; "-" without a page directory.
std::string used_kb(const UserRecord& record)
{
    if (!page_directory_exists(record))
        return "-";
    return decimal_text((space_used(page_directory(record)) + 1023) / 1024);
}

// The entries of the page directory, as the door's file limit counts them;
// "-" without a page directory.
std::string file_count(const UserRecord& record)
{
    if (!page_directory_exists(record))
        return "-";
    return decimal_text(page_entry_count(page_directory(record)));
}

// Left-over scratch directories of uploads are removed once no running
// door holds them and they are a day old: no session, and so no transfer,
// runs longer.
constexpr std::int32_t left_scratch_age_s = 24 * 60 * 60;

// ---- user.dat, open and locked for the whole run

struct Users {
    RecordFile file;
    std::vector<UserRecordBytes> records;

    Users() = default;
    Users(const Users&) = delete;
    Users& operator=(const Users&) = delete;
    ~Users() { record_close(file); } // lets go of the lock
};

// Why record 0 cannot be the defaults record; empty when it can.
std::string defaults_damage(const UserRecord& defaults)
{
    if (!defaults.caller_name.empty())
        return "holds an owner's name";
    if (!defaults.page_name.empty())
        return "holds a page name";
    if (defaults.account_flag)
        return "is marked as an account";
    if (defaults.max_space_kb < 0 || defaults.max_space_kb > max_space_kb_allowed)
        return "has an allowance of " + decimal_text(defaults.max_space_kb) + " KB, out of range";
    return {};
}

int open_users(Tool& tool, Users& users)
{
    if (int e = open_user_file_locked(users.file)) {
        if (e == dos_file_not_found)
            return fail(tool, rolvek_file_error, "no user.dat here (the door makes one when it first starts)");
        return fail(tool, rolvek_file_error, "user.dat: " + dos_text(e));
    }
    std::int32_t count = 0;
    bool whole = false;
    if (int e = count_user_records(users.file, count, whole))
        return fail(tool, rolvek_file_error, "user.dat: " + dos_text(e));
    if (!whole)
        return fail(tool, rolvek_file_error, "user.dat is damaged: its size is not a whole number of 342-byte records");
    if (count == 0)
        return fail(tool, rolvek_file_error, "user.dat is damaged: it holds no defaults record");
    users.records.resize(static_cast<std::size_t>(count));
    for (std::int32_t n = 0; n < count; ++n)
        if (int e = read_user_bytes(users.file, n, users.records[static_cast<std::size_t>(n)]))
            return fail(tool, rolvek_file_error, "user.dat: record " + decimal_text(n) + ": " + dos_text(e));
    std::string damage = defaults_damage(decode_user_record(users.records[0]));
    if (!damage.empty())
        return fail(tool, rolvek_file_error, "user.dat is damaged: the defaults record (record 0) " + damage);
    return rolvek_ok;
}

bool is_live(const UserRecordBytes& bytes) { return !user_field_text(bytes, UserField::page_name).empty(); }

// The live account of that page name (without regard to case), or 0.
std::int32_t find_page(const Users& users, std::string_view page_utf8)
{
    std::string page;
    if (!cp437_from_utf8(page_utf8, page) || page.empty())
        return 0;
    for (std::size_t n = 1; n < users.records.size(); ++n)
        if (ascii_iequal(user_field_text(users.records[n], UserField::page_name), page))
            return static_cast<std::int32_t>(n);
    return 0;
}

int no_such_page(Tool& tool, std::string_view page)
{
    return fail(tool, rolvek_usage_error, "no page named '" + std::string(page) + "'");
}

// user.dat opened under the lock and the record number of the named page.
int open_page_account(Tool& tool, std::string_view page, Users& users, std::int32_t& n)
{
    if (int code = open_users(tool, users))
        return code;
    n = find_page(users, page);
    return n == 0 ? no_such_page(tool, page) : rolvek_ok;
}

int write_record(Tool& tool, Users& users, std::int32_t n, const UserRecordBytes& new_bytes)
{
    const UserRecordBytes& old_bytes = users.records[static_cast<std::size_t>(n)];
    if (int e = rewrite_user_bytes(users.file, n, old_bytes, new_bytes))
        return fail(tool, rolvek_file_error, "user.dat: record " + decimal_text(n) + " could not be written: " + dos_text(e));
    return rolvek_ok;
}

// ---- list

struct Row {
    std::vector<std::string> cells; // CP437
    std::vector<std::string> more;  // lines below the row, CP437
};

void print_rows(std::ostream& out, const std::vector<Row>& rows, const std::vector<bool>& right_aligned)
{
    std::vector<std::size_t> widths(right_aligned.size(), 0);
    for (const Row& row : rows)
        for (std::size_t i = 0; i < row.cells.size(); ++i)
            widths[i] = std::max(widths[i], row.cells[i].size());
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            std::string pad(widths[i] - row.cells[i].size(), ' ');
            line += i == 0 ? "" : "  ";
            line += right_aligned[i] ? pad + utf8_of(row.cells[i]) : utf8_of(row.cells[i]) + pad;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
        for (const std::string& more : row.more)
            out << "      " << utf8_of(more) << '\n';
    }
}

int verb_list(Tool& tool, const std::vector<std::string>&, bool long_form)
{
    Users users;
    if (int code = open_users(tool, users))
        return code;
    std::vector<Row> rows {{{"REC", "PAGE", "OWNER", "ROOT", "ALLOWED_KB", "USED_KB", "FILES"}, {}}};
    for (std::size_t n = 1; n < users.records.size(); ++n) {
        if (!is_live(users.records[n]))
            continue;
        UserRecord r = decode_user_record(users.records[n]);
        Row row {{decimal_text(static_cast<std::int64_t>(n)), r.page_name.str(), r.caller_name.str(), r.page_root.str(),
                  decimal_text(r.max_space_kb), used_kb(r), file_count(r)},
                 {}};
        if (long_form)
            row.more = {"theme1: " + r.theme1.str(), "theme2: " + r.theme2.str(), "theme3: " + r.theme3.str(),
                        "note:   " + r.note.str()};
        rows.push_back(row);
    }
    print_rows(tool.out, rows, {true, false, false, false, true, true, true});
    return rolvek_ok;
}

// ---- show

void show_line(Tool& tool, std::string_view key, std::string_view value_cp437)
{
    constexpr std::size_t key_width = 10;
    tool.out << key << ':' << std::string(key_width - key.size(), ' ') << utf8_of(value_cp437) << '\n';
}

int verb_show(Tool& tool, const std::vector<std::string>& words, bool)
{
    Users users;
    std::int32_t n = 0;
    if (int code = open_page_account(tool, words[0], users, n))
        return code;
    UserRecord r = decode_user_record(users.records[static_cast<std::size_t>(n)]);
    std::vector<std::string> removed;
    if (page_directory_exists(r))
        dos_remove_left_scratch(page_directory(r), left_scratch_age_s, removed);
    std::string used = used_kb(r);
    show_line(tool, "record", decimal_text(n));
    show_line(tool, field_name(UserField::page_name), r.page_name);
    show_line(tool, field_name(UserField::caller_name), r.caller_name);
    show_line(tool, field_name(UserField::page_root), r.page_root);
    show_line(tool, "directory", page_directory(r) + (used == "-" ? " (missing)" : ""));
    show_line(tool, field_name(UserField::max_space_kb), decimal_text(r.max_space_kb) + " KB");
    show_line(tool, "used", used == "-" ? used : used + " KB");
    show_line(tool, "files", file_count(r));
    for (const std::string& path : removed)
        tool.out << "removed:  " << path << " (an upload's scratch directory that a door left)\n";
    show_line(tool, field_name(UserField::theme1), r.theme1);
    show_line(tool, field_name(UserField::theme2), r.theme2);
    show_line(tool, field_name(UserField::theme3), r.theme3);
    show_line(tool, field_name(UserField::note), r.note);
    show_line(tool, field_name(UserField::date_text), r.date_text);
    show_line(tool, field_name(UserField::reserved_text), r.reserved_text);
    show_line(tool, field_name(UserField::account_flag), decimal_text(r.account_flag));
    return rolvek_ok;
}

// ---- set

int read_edits(Tool& tool, const std::vector<std::string>& words, std::size_t first, std::vector<FieldEdit>& edits)
{
    for (std::size_t i = first; i < words.size(); ++i) {
        FieldEdit edit;
        std::string problem;
        if (!parse_field_edit(words[i], edit, problem))
            return fail(tool, rolvek_usage_error, problem);
        edits.push_back(edit);
    }
    return rolvek_ok;
}

// Turns a root edit's text into the dirlist.txt slot it names.
int resolve_root(Tool& tool, FieldEdit& edit)
{
    PageRoots roots;
    std::size_t lines = 0;
    if (int e = read_page_roots(roots, lines))
        return fail(tool, rolvek_file_error, "dirlist.txt: " + dos_text(e));
    for (const Text& root : roots) {
        if (!root.empty() && ascii_iequal(root, edit.text)) {
            edit.text = root.str();
            return rolvek_ok;
        }
    }
    return fail(tool, rolvek_usage_error, "root '" + utf8_of(edit.text) + "' is not in dirlist.txt");
}

// The owner's name of another live account, which would then never be found.
int check_name_free(Tool& tool, const Users& users, std::int32_t n, std::string_view name)
{
    if (user_field_text(users.records[static_cast<std::size_t>(n)], UserField::caller_name) == name)
        return rolvek_ok;
    for (std::size_t m = 1; m < users.records.size(); ++m) {
        const UserRecordBytes& other = users.records[m];
        if (m != static_cast<std::size_t>(n) && is_live(other) &&
            ascii_iequal(record_name_of(user_field_text(other, UserField::caller_name)).view(), name))
            return fail(tool, rolvek_usage_error,
                        utf8_of(name) + " already owns page " + utf8_of(user_field_text(other, UserField::page_name)));
    }
    return rolvek_ok;
}

// Moves the page directory from the old record's root to the new one's;
// moved tells whether anything moved.
int move_page_directory(Tool& tool, const UserRecord& before, const UserRecord& after, bool& moved)
{
    moved = false;
    if (ascii_iequal(before.page_root, after.page_root))
        return rolvek_ok;
    std::string from = page_directory(before);
    std::string to = page_directory(after);
    std::string what = "the page directory " + utf8_of(from) + " cannot move to " + utf8_of(to) + ": ";
    if (!page_directory_exists(before))
        return fail(tool, rolvek_file_error, what + "it does not exist");
    if (page_entry_exists(after.page_root, after.page_name))
        return fail(tool, rolvek_file_error, what + "that already exists");
    if (int e = dos_rename(from, to))
        return fail(tool, rolvek_file_error, what + dos_text(e));
    moved = true;
    return rolvek_ok;
}

int verb_set(Tool& tool, const std::vector<std::string>& words, bool)
{
    std::vector<FieldEdit> edits;
    if (int code = read_edits(tool, words, 1, edits))
        return code;
    Users users;
    std::int32_t n = 0;
    if (int code = open_page_account(tool, words[0], users, n))
        return code;
    for (FieldEdit& edit : edits) {
        int code = rolvek_ok;
        if (edit.field == UserField::page_root)
            code = resolve_root(tool, edit);
        if (edit.field == UserField::caller_name)
            code = check_name_free(tool, users, n, edit.text);
        if (code != rolvek_ok)
            return code;
    }
    const UserRecordBytes& old_bytes = users.records[static_cast<std::size_t>(n)];
    UserRecord before = decode_user_record(old_bytes);
    UserRecord after = before;
    UserRecordBytes new_bytes = old_bytes;
    apply_field_edits(edits, after, new_bytes);
    bool moved = false;
    if (int code = move_page_directory(tool, before, after, moved))
        return code;
    int code = write_record(tool, users, n, new_bytes);
    if (code != rolvek_ok && moved)
        dos_rename(page_directory(after), page_directory(before));
    return code;
}

// ---- defaults

int verb_defaults(Tool& tool, const std::vector<std::string>& words, bool)
{
    std::vector<FieldEdit> edits;
    if (int code = read_edits(tool, words, 0, edits))
        return code;
    for (const FieldEdit& edit : edits)
        if (edit.field != UserField::max_space_kb)
            return fail(tool, rolvek_usage_error, "the defaults record holds only space");
    Users users;
    if (int code = open_users(tool, users))
        return code;
    UserRecord defaults = decode_user_record(users.records[0]);
    if (edits.empty()) {
        show_line(tool, field_name(UserField::max_space_kb), decimal_text(defaults.max_space_kb) + " KB");
        return rolvek_ok;
    }
    UserRecordBytes new_bytes = users.records[0];
    apply_field_edits(edits, defaults, new_bytes);
    return write_record(tool, users, 0, new_bytes);
}

// ---- remove

int verb_remove(Tool& tool, const std::vector<std::string>& words, bool with_files)
{
    Users users;
    std::int32_t n = 0;
    if (int code = open_page_account(tool, words[0], users, n))
        return code;
    UserRecord retired = decode_user_record(users.records[static_cast<std::size_t>(n)]);
    if (with_files) {
        std::string dir = utf8_of(page_directory(retired));
        // A name that is no plain directory name ("..", a path) would reach
        // beyond the page: it is left alone.
        if (!is_plain_file_name(retired.page_name))
            return fail(tool, rolvek_file_error, dir + " is no page directory of its own; nothing was removed");
        int e = dos_remove_tree(page_directory(retired));
        if (e != dos_ok && e != dos_file_not_found && e != dos_path_not_found)
            return fail(tool, rolvek_file_error, dir + " could not be deleted entirely: " + dos_text(e) +
                                                     "; the account is kept");
    }
    UserRecordBytes new_bytes = users.records[static_cast<std::size_t>(n)];
    retired.caller_name.clear();
    retired.page_name.clear();
    encode_user_field(new_bytes, retired, UserField::caller_name);
    encode_user_field(new_bytes, retired, UserField::page_name);
    return write_record(tool, users, n, new_bytes);
}

// ---- the command line

struct Verb {
    std::string_view name;
    std::string_view option;   // the one option the verb takes, if any
    std::size_t min_words, max_words;
    std::string_view usage;
    int (*run)(Tool&, const std::vector<std::string>& words, bool option_given);
};

constexpr std::size_t any_number = static_cast<std::size_t>(-1);

constexpr Verb verbs[] = {
    {"list", "--long", 0, 0, "rolvek list [--long]", verb_list},
    {"show", "", 1, 1, "rolvek show PAGE", verb_show},
    {"set", "", 2, any_number, "rolvek set PAGE FIELD=VALUE...", verb_set},
    {"defaults", "", 0, any_number, "rolvek defaults [space=KB]", verb_defaults},
    {"remove", "--files", 1, 1, "rolvek remove PAGE [--files]", verb_remove},
};

struct CommandLine {
    bool dir_given = false;
    std::string dir;
    bool help = false;
    std::string verb;
    std::vector<std::string> words;
    std::vector<std::string> options;
};

int read_command_line(Tool& tool, const std::vector<std::string>& args, CommandLine& line)
{
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool option = !options_ended && a.size() > 1 && a[0] == '-';
        if (option && a == "--") {
            options_ended = true;
        } else if (option && a == "--dir") {
            if (i + 1 == args.size())
                return fail(tool, rolvek_usage_error, "--dir needs a directory");
            line.dir = args[++i];
            line.dir_given = true;
        } else if (option && a.starts_with("--dir=")) {
            line.dir = a.substr(6);
            line.dir_given = true;
        } else if (option && (a == "-h" || a == "--help")) {
            line.help = true;
        } else if (option) {
            line.options.push_back(a);
        } else if (line.verb.empty()) {
            line.verb = a;
        } else {
            line.words.push_back(a);
        }
    }
    return rolvek_ok;
}

} // namespace

int run_rolvek(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Tool tool {out, err};
    CommandLine line;
    if (int code = read_command_line(tool, args, line))
        return code;
    if (line.help) {
        out << usage_text;
        return rolvek_ok;
    }
    if (line.verb.empty()) {
        err << usage_text;
        return rolvek_usage_error;
    }
    const Verb* verb = nullptr;
    for (const Verb& v : verbs)
        if (v.name == line.verb)
            verb = &v;
    if (verb == nullptr)
        return fail(tool, rolvek_usage_error, "unknown verb '" + line.verb + "' (rolvek --help lists them)");
    bool option_given = false;
    for (const std::string& option : line.options) {
        if (option != verb->option)
            return fail(tool, rolvek_usage_error, "unknown option '" + option + "' (usage: " + std::string(verb->usage) + ")");
        option_given = true;
    }
    if (line.words.size() < verb->min_words || line.words.size() > verb->max_words)
        return fail(tool, rolvek_usage_error, "usage: " + std::string(verb->usage));
    if (line.dir_given)
        if (int e = program_change_dir(line.dir))
            return fail(tool, rolvek_file_error, line.dir + ": " + dos_text(e));
    return verb->run(tool, line.words, option_given);
}
