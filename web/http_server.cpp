// libmicrohttpd in its external-polling mode: its epoll descriptor is one
// of the platform's watched descriptors, and the daemon runs after each wait.
#include "web/http_server.h"

#include <poll.h>

#include <microhttpd.h>

#include <algorithm>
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

MHD_Response* response_of(WebAnswer& answer)
{
    if (!answer.streamed)
        return MHD_create_response_from_buffer(answer.body.size(), answer.body.data(), MHD_RESPMEM_MUST_COPY);
    auto* file = new RecordFile(answer.file);
    MHD_Response* response = MHD_create_response_from_callback(static_cast<std::uint64_t>(answer.size),
                                                                download_block, read_download, file, close_download);
    if (response == nullptr)
        close_download(file);
    return response;
}

bool is_read_method(std::string_view method) { return method == "GET" || method == "HEAD"; }

MHD_Result on_request(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char*, std::size_t* upload_size, void** request_state)
{
    // A GET or HEAD is answered once the whole request is in (any body it
    // carries is dropped), so that the connection can stay open for the
    // next; any other method at once, and the connection then closes.
    static int headers_seen;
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
        WebAnswer answer = answer_request(WebRequest{method, url, raw_asked(connection)});
        status = answer.status;
        response = response_of(answer);
        if (response != nullptr) {
            if (!answer.content_type.empty())
                MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.content_type.c_str());
            for (const auto& [name, value] : answer.headers)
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

} // namespace

HttpServer::HttpServer(int listen_fd) : listen_fd_(listen_fd)
{
    daemon_ = MHD_start_daemon(MHD_USE_EPOLL, 0, nullptr, nullptr, on_request, nullptr,
                               MHD_OPTION_LISTEN_SOCKET, listen_fd,
                               MHD_OPTION_CONNECTION_TIMEOUT, connection_idle_s,
                               MHD_OPTION_CONNECTION_LIMIT, connections_max,
                               MHD_OPTION_END);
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
        long long wait_ms = wait_max_ms;
        if (MHD_get_timeout(daemon_, &due_ms) == MHD_YES)
            wait_ms = std::min<long long>(wait_ms, static_cast<long long>(due_ms));
        host_wait(static_cast<int>(wait_ms));
        MHD_run(daemon_);
    }
}
