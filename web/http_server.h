// The web view's HTTP server: libmicrohttpd on a listening socket, driven
// from the platform's one wait on the host, so that every request is
// answered on the program's own thread, never more than one at a time and
// never holding up the others: each connection, a slow or silent one too,
// costs only its buffers, a page is sent from one shared copy and a
// download is streamed in blocks.  No address holds more than its share of
// the connections, and a request head that does not arrive in time ends
// its connection, so that a visitor from elsewhere is always served.
#pragma once

#include <list>
#include <string>
#include <unordered_map>
#include <utility>

#include "web/answer_cache.h"

struct MHD_Daemon;
struct MHD_Connection;

struct ServerLimits {
    unsigned per_address = 16;      // connections at once from one client address
    unsigned header_timeout_s = 10; // for a request's head, from the connection or the answer before
};

class HttpServer {
public:
    // Serves on listen_fd, which the server owns from now on.
    HttpServer(int listen_fd, const ServerLimits& limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool started() const { return daemon_ != nullptr; }

    // Serves until the program ends (a terminating signal ends it in order).
    [[noreturn]] void serve();

    // The library's calls into the server.
    AnswerCache& cache() { return cache_; }
    void await_head(MHD_Connection* connection);
    void stop_awaiting(MHD_Connection* connection);

private:
    // Ends the connections whose heads are overdue; the time to the next due one.
    long long close_overdue();

    MHD_Daemon* daemon_ = nullptr;
    int listen_fd_;
    int watch_ = 0; // the platform's watch of the daemon's epoll descriptor
    ServerLimits limits_;
    AnswerCache cache_;
    // The connections waiting for a request head, with the moment it is
    // due: every wait is as long, so the soonest due is the first.
    std::list<std::pair<MHD_Connection*, long long>> awaited_;
    std::unordered_map<MHD_Connection*, std::list<std::pair<MHD_Connection*, long long>>::iterator> awaited_at_;
};
