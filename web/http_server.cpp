// libmicrohttpd in its external-polling mode: its epoll descriptor is one
// of the platform's watched descriptors, and the daemon runs after each wait.
#include "web/http_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <microhttpd.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/host/host_wait.h"
#include "platform/program.h"
#include "platform/host/tcp.h"
#include "web/site.h"

namespace {

// A connection on which nothing moves for this long is closed (one that
// reads a download slowly keeps it).
constexpr unsigned connection_idle_s = 60;
// Connections at once; each holds at most one open file besides its socket.
constexpr unsigned connections_max = 400;
constexpr std::size_t download_block = 32 * 1024;
// A connection's own memory: the request head (the largest a browser or a
// proxy in front sends is a few kilobytes) and the answer's head.
constexpr std::size_t connection_memory = 16 * 1024;
// The pages kept in memory, made once and sent to every client from there.
constexpr std::size_t cache_bytes = 64u << 20;
// The longest wait between two runs of the daemon: also how soon a signal
// that came just before a wait is seen.
constexpr long long wait_max_ms = 1000;

bool raw_asked(MHD_Connection* connection)
{
    return MHD_lookup_connection_value_n(connection, MHD_GET_ARGUMENT_KIND, "raw", 3, nullptr, nullptr) == MHD_YES;
}

ssize_t read_download(void* cls, std::uint64_t pos, char* buffer, std::size_t max)
{
    auto* file = static_cast<RecordFile*>(cls);
    std::uint16_t done = 0;
    auto count = static_cast<std::uint16_t>(std::min<std::size_t>(max, 0xFFFF));
    if (record_seek(*file, static_cast<std::int32_t>(pos)) != dos_ok ||
        record_block_read(*file, buffer, count, done) != dos_ok || done == 0)
        return MHD_CONTENT_READER_END_WITH_ERROR; // the file shrank or failed under us
    return done;
}

void close_download(void* cls)
{
    auto* file = static_cast<RecordFile*>(cls);
    record_close(*file);
    delete file;
}

long long now_ms()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

void release_answer(void* cls) { delete static_cast<std::shared_ptr<WebAnswer>*>(cls); }

// A page is sent from the answer's own body, which the response shares
// until the last client has it; a download from the file.
MHD_Response* response_of(const std::shared_ptr<WebAnswer>& answer)
{
    if (!answer->streamed) {
        auto* shared = new std::shared_ptr<WebAnswer>(answer);
        MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
            answer->body.size(), answer->body.data(), release_answer, shared);
        if (response == nullptr)
            release_answer(shared);
        return response;
    }
    auto* file = new RecordFile(answer->file);
    MHD_Response* response = MHD_create_response_from_callback(static_cast<std::uint64_t>(answer->size),
                                                                download_block, read_download, file, close_download);
    if (response == nullptr)
        close_download(file);
    return response;
}

bool is_read_method(std::string_view method) { return method == "GET" || method == "HEAD"; }

MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char*, std::size_t* upload_size, void** request_state)
{
    // A GET or HEAD is answered once the whole request is in (any body it
    // carries is dropped), so that the connection can stay open for the
    // next; any other method at once, and the connection then closes.
    static int headers_seen;
    auto* server = static_cast<HttpServer*>(cls);
    if (*request_state == nullptr)
        server->stop_awaiting(connection);
    if (is_read_method(method) && *request_state == nullptr) {
        *request_state = &headers_seen;
        return MHD_YES;
    }
    if (*upload_size != 0) {
        *upload_size = 0;
        return MHD_YES;
    }
    MHD_Response* response = nullptr;
    int status = 500;
    try {
        std::shared_ptr<WebAnswer> answer = server->cache().answer(WebRequest {method, url, raw_asked(connection)});
        status = answer->status;
        response = response_of(answer);
        if (response != nullptr) {
            if (!answer->content_type.empty())
                MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer->content_type.c_str());
            for (const auto& [name, value] : answer->headers)
                MHD_add_response_header(response, name.c_str(), value.c_str());
        }
    } catch (...) {
        // Nothing may unwind into the library: the request fails alone.
        if (response != nullptr)
            MHD_destroy_response(response);
        return MHD_NO;
    }
    if (response == nullptr)
        return MHD_NO;
    MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    return result;
}

// A new connection awaits its first request head; a closed one nothing.
void on_connection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
{
    auto* server = static_cast<HttpServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        server->await_head(connection);
    else
        server->stop_awaiting(connection);
}

// A connection whose answer is sent awaits its next request head.
void on_completed(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode code)
{
    if (code == MHD_REQUEST_TERMINATED_COMPLETED_OK)
        static_cast<HttpServer*>(cls)->await_head(connection);
}

} // namespace

HttpServer::HttpServer(int listen_fd, const ServerLimits& limits)
    : listen_fd_(listen_fd), limits_(limits), cache_(cache_bytes)
{
    daemon_ = MHD_start_daemon(MHD_USE_EPOLL, 0, nullptr, nullptr, on_request, this,
                               MHD_OPTION_LISTEN_SOCKET, listen_fd,
                               MHD_OPTION_CONNECTION_TIMEOUT, connection_idle_s,
                               MHD_OPTION_CONNECTION_LIMIT, connections_max,
                               MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.per_address,
                               MHD_OPTION_CONNECTION_MEMORY_LIMIT, connection_memory,
                               MHD_OPTION_NOTIFY_CONNECTION, on_connection, this,
                               MHD_OPTION_NOTIFY_COMPLETED, on_completed, this,
                               MHD_OPTION_END);
}

void HttpServer::await_head(MHD_Connection* connection)
{
    stop_awaiting(connection);
    awaited_.emplace_back(connection, now_ms() + static_cast<long long>(limits_.header_timeout_s) * 1000);
    awaited_at_[connection] = std::prev(awaited_.end());
}

void HttpServer::stop_awaiting(MHD_Connection* connection)
{
    auto at = awaited_at_.find(connection);
    if (at == awaited_at_.end())
        return;
    awaited_.erase(at->second);
    awaited_at_.erase(at);
}

long long HttpServer::close_overdue()
{
    long long now = now_ms();
    while (!awaited_.empty() && awaited_.front().second <= now) {
        // The library sees the end on its next read and closes the
        // connection itself.
        MHD_Connection* connection = awaited_.front().first;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info != nullptr)
            shutdown(info->connect_fd, SHUT_RDWR);
        stop_awaiting(connection);
    }
    return awaited_.empty() ? wait_max_ms : std::min(wait_max_ms, awaited_.front().second - now);
}

HttpServer::~HttpServer()
{
    if (watch_ != 0)
        host_unwatch(watch_);
    if (daemon_ != nullptr)
        MHD_stop_daemon(daemon_);
    else
        tcp_close(listen_fd_);
}

void HttpServer::serve()
{
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    watch_ = host_watch(info->epoll_fd, POLLIN, [](short) {});
    for (;;) {
        program_check_signals();
        MHD_UNSIGNED_LONG_LONG due_ms = 0;
        long long wait_ms = close_overdue();
        if (MHD_get_timeout(daemon_, &due_ms) == MHD_YES)
            wait_ms = std::min<long long>(wait_ms, static_cast<long long>(due_ms));
        host_wait(static_cast<int>(wait_ms));
        MHD_run(daemon_);
    }
}
