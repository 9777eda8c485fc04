#include "rolvek/field_edit.h"

#include "platform/host/cp437.h"
#include "platform/host/text.h"

namespace {

struct FieldName {
    UserField field;
    std::string_view name;
    bool settable;
};

constexpr FieldName field_names[] = {
    {UserField::caller_name, "name", true},      {UserField::page_name, "page", false},
    {UserField::page_root, "root", true},        {UserField::theme1, "theme1", true},
    {UserField::theme2, "theme2", true},         {UserField::theme3, "theme3", true},
    {UserField::date_text, "date", false},       {UserField::max_space_kb, "space", true},
    {UserField::reserved_text, "reserved", false}, {UserField::note, "note", true},
    {UserField::account_flag, "flag", false},
};

constexpr std::size_t max_line_length = 40;

bool parse_space(std::string_view value, std::int32_t& kb, std::string& problem)
{
    std::int64_t n = 0;
    bool digits = !value.empty();
    for (char c : value) {
        if (c < '0' || c > '9') {
            digits = false;
            break;
        }
        if (n <= max_space_kb_allowed)
            n = n * 10 + (c - '0');
    }
    if (!digits) {
        problem = "space must be a whole number of KB, not '" + std::string(value) + "'";
        return false;
    }
    if (n > max_space_kb_allowed) {
        problem = "space " + std::string(value) + " is out of range (0 to 2000000 KB)";
        return false;
    }
    kb = static_cast<std::int32_t>(n);
    return true;
}

// The value in CP437, without control characters.
bool parse_text(std::string_view name, std::string_view value, std::string& text, std::string& problem)
{
    text.clear();
    for (std::size_t at = 0; at < value.size();) {
        std::size_t start = at;
        char32_t u = 0;
        if (!utf8_next_char(value, at, u)) {
            problem = std::string(name) + " is not UTF-8 text";
            return false;
        }
        int c = u < 0x80 ? static_cast<int>(u) : cp437_high_from_unicode(u);
        if (c < 0) {
            problem = std::string(name) + ": '" + std::string(value.substr(start, at - start)) +
                      "' is not in code page 437";
            return false;
        }
        if (c < 0x20 || c == 0x7F) {
            problem = std::string(name) + " holds a control character";
            return false;
        }
        text += static_cast<char>(c);
    }
    return true;
}

} // namespace

std::string_view field_name(UserField field)
{
    for (const FieldName& f : field_names)
        if (f.field == field)
            return f.name;
    return {};
}

bool parse_field_edit(std::string_view argument, FieldEdit& edit, std::string& problem)
{
    std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) {
        problem = "'" + std::string(argument) + "' is not FIELD=VALUE";
        return false;
    }
    std::string_view name = argument.substr(0, equals);
    std::string_view value = argument.substr(equals + 1);
    const FieldName* found = nullptr;
    for (const FieldName& f : field_names)
        if (f.settable && ascii_iequal(f.name, name))
            found = &f;
    if (found == nullptr) {
        problem = "unknown field '" + std::string(name) + "' (space, note, theme1, theme2, theme3, name, root)";
        return false;
    }
    edit = FieldEdit{};
    edit.field = found->field;
    if (edit.field == UserField::max_space_kb)
        return parse_space(value, edit.space_kb, problem);
    if (!parse_text(found->name, value, edit.text, problem))
        return false;
    switch (edit.field) {
    case UserField::caller_name:
        if (record_name_of(edit.text).empty()) {
            problem = "name must not be empty (remove retires an account)";
            return false;
        }
        edit.text = record_name_of(edit.text).str();
        return true;
    case UserField::page_root:
        if (edit.text.empty()) {
            problem = "root must name a root of dirlist.txt";
            return false;
        }
        return true;
    default:
        if (edit.text.size() > max_line_length) {
            problem = std::string(found->name) + " is " + decimal_text(static_cast<std::int64_t>(edit.text.size())) +
                      " characters long, at most 40";
            return false;
        }
        return true;
    }
}

void apply_field_edits(const std::vector<FieldEdit>& edits, UserRecord& record, UserRecordBytes& bytes)
{
    for (const FieldEdit& edit : edits) {
        switch (edit.field) {
        case UserField::max_space_kb: record.max_space_kb = edit.space_kb; break;
        case UserField::caller_name:
            // The sysop gives the whole name: the account is no longer one
            // that a run-together form of a name may take up.
            record.caller_name = edit.text;
            record.account_flag = whole_name_flag;
            encode_user_field(bytes, record, UserField::account_flag);
            break;
        case UserField::page_root: record.page_root = edit.text; break;
        case UserField::theme1: record.theme1 = edit.text; break;
        case UserField::theme2: record.theme2 = edit.text; break;
        case UserField::theme3: record.theme3 = edit.text; break;
        case UserField::note: record.note = edit.text; break;
        default: continue;
        }
        encode_user_field(bytes, record, edit.field);
    }
}
