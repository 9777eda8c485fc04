// vistrel-web: the pages of the door directory it runs in, read-only, in a
// browser.  vistrel-web [--listen HOST:PORT]
#include <iostream>
#include <string>

#include "page/dirlist.h"
#include "platform/dos/dos.h"
#include "platform/program.h"
#include "platform/host/tcp.h"
#include "web/http_server.h"

namespace {

constexpr const char* default_listen = "127.0.0.1:8080";
constexpr int usage_error = 1;
constexpr int start_error = 2;

constexpr const char* usage =
    "usage: vistrel-web [--listen HOST:PORT]\n"
    "Serves the pages of the door directory it is started in (dirlist.txt,\n"
    "user.dat and the page directories), read-only, on HOST:PORT\n"
    "(default 127.0.0.1:8080; port 0 takes any free port).\n";

[[noreturn]] void stop(int code, const std::string& message)
{
    std::cerr << "vistrel-web: " << message << '\n';
    program_exit(code);
}

std::string listen_address()
{
    const auto& args = program_arguments();
    std::string address = default_listen;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--listen" && i + 1 < args.size()) {
            address = args[++i];
        } else if (a.starts_with("--listen=")) {
            address = a.substr(9);
        } else if (a == "-h" || a == "--help") {
            std::cout << usage;
            program_exit(0);
        } else {
            std::cerr << usage;
            stop(usage_error, "unknown argument '" + a + "'");
        }
    }
    return address;
}

void web_main()
{
    std::string address = listen_address();
    PageRoots roots;
    std::size_t lines = 0;
    if (int e = read_page_roots(roots, lines))
        stop(start_error, "dirlist.txt: " + std::string(dos_error_text(e)) + " (start it in the door directory)");
    std::string error;
    int fd = tcp_listen(address, error);
    if (fd < 0)
        stop(start_error, "cannot listen on " + address + ": " + error);
    int port = tcp_local_port(fd);
    HttpServer server(fd);
    if (!server.started())
        stop(start_error, "the HTTP server did not start on " + address);
    std::string host = address.substr(0, address.rfind(':'));
    std::cout << "vistrel-web: serving the pages on http://" << host << ":" << port << "/" << std::endl;
    server.serve();
}

} // namespace

int main(int argc, char** argv) { return run_service(argc, argv, web_main); }
