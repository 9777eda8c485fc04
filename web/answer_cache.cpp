// Pages kept once made, checked against the files they were made from.
#include "web/answer_cache.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace {

// A file changed this recently may change again within the same tick of
// the file system's clock without its stamp showing it: a page made from
// it is made once more when that time is over.
constexpr std::int64_t settle_ns = 2'000'000'000;

std::int64_t now_ns()
{
    timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The address without regard to letter case, as the pages are found: no
// spelling of an address makes a copy of its own.
std::string key_of(const WebRequest& request)
{
    std::string key = request.path;
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return request.raw ? key + "?raw" : key;
}

} // namespace

FileStamp file_stamp(const std::string& host_path)
{
    struct stat st {};
    if (host_path.empty() || stat(host_path.c_str(), &st) != 0)
        return {};
    return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::shared_ptr<WebAnswer> AnswerCache::answer(const WebRequest& request)
{
    std::string key = key_of(request);
    auto at = entries_.find(key);
    if (at != entries_.end()) {
        bool right = at->second.settled_ns == 0 || now_ns() < at->second.settled_ns;
        for (const auto& [path, stamp] : at->second.made_from)
            right = right && file_stamp(path) == stamp;
        if (right) {
            uses_.splice(uses_.begin(), uses_, at->second.use);
            return at->second.answer;
        }
        drop(at);
    }
    auto made = std::make_shared<WebAnswer>(answer_request(request));
    if (!made->made_from.empty() && !made->streamed)
        keep(key, made);
    return made;
}

void AnswerCache::keep(const std::string& key, const std::shared_ptr<WebAnswer>& answer)
{
    std::size_t bytes = answer->body.size();
    if (bytes > bytes_max_)
        return;
    Entry entry;
    entry.answer = answer;
    std::int64_t now = now_ns();
    for (const std::string& path : answer->made_from) {
        FileStamp stamp = file_stamp(path);
        if (stamp.modified_ns > now - settle_ns)
            entry.settled_ns = std::max(entry.settled_ns, stamp.modified_ns + settle_ns);
        entry.made_from.emplace_back(path, stamp);
    }
    while (bytes_ + bytes > bytes_max_)
        drop(entries_.find(uses_.back()));
    uses_.push_front(key);
    entry.use = uses_.begin();
    entries_.emplace(key, std::move(entry));
    bytes_ += bytes;
}

void AnswerCache::drop(std::unordered_map<std::string, Entry>::iterator at)
{
    bytes_ -= at->second.answer->body.size();
    uses_.erase(at->second.use);
    entries_.erase(at);
}
