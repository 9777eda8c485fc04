// A wire that connects to HOST:PORT over TCP (`tcp:HOST:PORT`; an IPv6
// host in brackets).  Carrier: the connection is up.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/tcp.h"
#include "platform/host/wire_fd.h"

namespace {

constexpr int connect_limit_ms = 5000;

// Connects one address within the limit; the socket, or -1.
int connect_to(const addrinfo& address)
{
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return -1;
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return fd;
    if (errno == EINPROGRESS) {
        pollfd wait {fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (poll(&wait, 1, connect_limit_ms) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            return fd;
    }
    close(fd);
    return -1;
}

} // namespace

std::unique_ptr<Wire> open_tcp_wire(const std::string& host_port)
{
    std::string host;
    std::string port;
    if (!split_host_port(host_port, host, port))
        return make_none_wire();

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses) != 0)
        return make_none_wire();
    int fd = -1;
    for (addrinfo* a = addresses; a && fd < 0; a = a->ai_next)
        fd = connect_to(*a);
    freeaddrinfo(addresses);
    if (fd < 0)
        return make_none_wire();
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return make_fd_wire(fd, fd, true);
}
