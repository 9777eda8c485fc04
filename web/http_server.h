// The web view's HTTP server: libmicrohttpd on a listening socket, driven
// from the platform's one wait on the host, so that every request is
// answered on the program's own thread, never more than one at a time and
// never holding up the others: each connection, a slow or silent one too,
// costs only its buffers, and a download is streamed in blocks.
#pragma once

#include <string>

struct MHD_Daemon;

class HttpServer {
public:
    // Serves on listen_fd, which the server owns from now on.
    explicit HttpServer(int listen_fd);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool started() const { return daemon_ != nullptr; }

    // Serves until the program ends (a terminating signal ends it in order).
    [[noreturn]] void serve();

private:
    MHD_Daemon* daemon_ = nullptr;
    int listen_fd_;
    int watch_ = 0; // the platform's watch of the daemon's epoll descriptor
};
