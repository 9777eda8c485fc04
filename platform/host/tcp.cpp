// TCP on the host: HOST:PORT addresses and listening sockets.
#include "platform/host/tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int listen_backlog = 512;

// Binds and listens on one address; the socket, or -1 with errno set.
int listen_on(const addrinfo& address)
{
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return -1;
    // A restarted service binds at once, while the old connections wait out TIME_WAIT.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, address.ai_addr, address.ai_addrlen) == 0 && listen(fd, listen_backlog) == 0)
        return fd;
    int error = errno;
    close(fd);
    errno = error;
    return -1;
}

} // namespace

bool split_host_port(std::string_view host_port, std::string& host, std::string& port)
{
    std::size_t colon = host_port.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    host = host_port.substr(0, colon);
    port = host_port.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return !host.empty() && !port.empty();
}

int tcp_listen(std::string_view host_port, std::string& error)
{
    std::string host;
    std::string port;
    if (!split_host_port(host_port, host, port)) {
        error = "not HOST:PORT";
        return -1;
    }
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    if (int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses)) {
        error = gai_strerror(e);
        return -1;
    }
    int fd = -1;
    error.clear();
    for (addrinfo* a = addresses; a && fd < 0; a = a->ai_next) {
        fd = listen_on(*a);
        if (fd < 0 && error.empty())
            error = std::strerror(errno);
    }
    freeaddrinfo(addresses);
    return fd;
}

int tcp_local_port(int fd)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

void tcp_close(int fd)
{
    if (fd >= 0)
        close(fd);
}
