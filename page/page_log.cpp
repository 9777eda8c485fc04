// The page service's events in the sysop's log.
#include "page/page_log.h"

#include "platform/dos/dos.h"
#include "session/door_log.h"

namespace {

std::string_view protocol_name(char protocol)
{
    switch (protocol) {
    case 'X': return "Xmodem";
    case 'Y': return "Ymodem";
    default: return "Zmodem";
    }
}

// The size of the file now; 0 when there is none.
std::int64_t file_bytes(std::string_view path)
{
    SearchRec rec;
    if (find_first(path, attr_read_only | attr_hidden | attr_archive, rec) != dos_ok)
        return 0;
    return rec.size;
}

std::string account_page(const UserRecord& user)
{
    std::string page(user.page_root.view());
    page += '/';
    page += user.page_name.view();
    return page;
}

// Why the transfer ended, as the log's `ended` field says it.
std::string_view transfer_end_word(const TransferResult& result)
{
    if (result.start_error != dos_ok)
        return "not-started";
    if (result.over_space)
        return "space-limit";
    switch (result.ended) {
    case ChildEnd::line_dropped: return "hang-up";
    case ChildEnd::run_time: return "time-up";
    case ChildEnd::scratch_full: return "space-limit";
    case ChildEnd::door_ending: return "signal";
    default: return "exit";
    }
}

} // namespace

void log_account_created(const Account& account)
{
    door_log("account", {log_text("page", account_page(account.user)), log_text("owner", account.user.caller_name),
                         log_number("record", account.user_index)});
}

void log_account_taken_up(const Account& account, std::string_view earlier_name)
{
    door_log("account", {log_text("page", account_page(account.user)), log_text("owner", account.user.caller_name),
                         log_number("record", account.user_index), log_text("was", earlier_name)});
}

void log_page_visit(const Visit& visit, bool found)
{
    std::string address(visit.root.view());
    address += '/';
    address += visit.page.view();
    if (!visit.file.empty()) {
        address += '/';
        address += visit.file.view();
    }
    door_log("page", {log_text("address", address), log_word("result", found ? "ok" : "not-found")});
}

void log_transfer(char protocol, TransferDirection direction, std::string_view path, const TransferResult& result)
{
    const bool upload = direction == TransferDirection::upload;
    door_log("transfer", {log_path("file", path),
                          log_word("protocol", protocol_name(protocol)),
                          log_word("direction", upload ? "upload" : "download"),
                          log_number("bytes", upload ? result.bytes_arrived : file_bytes(path)),
                          result.start_error == dos_ok
                              ? log_number("result", result.exit_code)
                              : log_text("result", "not started: " + std::string(dos_error_text(result.start_error))),
                          log_word("ended", transfer_end_word(result))});
}

void log_scratch_removed(std::string_view host_path) { door_log("scratch", {log_text("removed", host_path)}); }

void log_plugin_hand_off(std::string_view menu_text, std::string_view command_line)
{
    door_log_end_reason("plugin");
    door_log("plugin", {log_text("entry", menu_text), log_text("command", command_line)});
}
