// TCP on the host: HOST:PORT addresses, as the tcp: wire and a service's
// listening address are written, and listening sockets.
#pragma once

#include <string>
#include <string_view>

// Splits HOST:PORT at its last colon; an IPv6 host is written in brackets
// ("[::1]:8080"), which are taken off.  False when either part is empty.
bool split_host_port(std::string_view host_port, std::string& host, std::string& port);

// A TCP socket listening on HOST:PORT (port 0: any free port), non-blocking
// and not inherited by child programs; -1 with the reason in error.
int tcp_listen(std::string_view host_port, std::string& error);

// The port a listening socket is bound to, or 0.
int tcp_local_port(int fd);

void tcp_close(int fd);
