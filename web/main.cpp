// vistrel-web: the pages of the door directory it runs in, read-only, in a
// browser.  vistrel-web [--listen HOST:PORT] [--per-address N] [--header-timeout SECONDS]
#include <arpa/inet.h>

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
    "usage: vistrel-web [--listen HOST:PORT] [--per-address N] [--header-timeout SECONDS]\n"
    "Serves the pages of the door directory it is started in, read-only, on\n"
    "HOST:PORT (default 127.0.0.1:8080; port 0 takes any free port).\n"
    "  --per-address N           connections at once from one client address (default 16)\n"
    "  --header-timeout SECONDS  time a client has to send a request's head (default 10)\n"
    "  --help, --version\n"
    "Files (in the current directory): dirlist.txt (the page roots), user.dat\n"
    "(the accounts), config.dat (the BBS's name) and the page directories.\n"
    "Manual: man vistrel-web, and the README's section on the web view.\n";
constexpr const char* version = "vistrel-web (Vistrel 0.04 ß4)\n";

struct WebSettings {
    std::string listen = default_listen;
    ServerLimits limits;
};

[[noreturn]] void stop(int code, const std::string& message)
{
    std::cerr << "vistrel-web: " << message << '\n';
    program_exit(code);
}

[[noreturn]] void refuse(const std::string& option, const std::string& value, const std::string& why)
{
    stop(usage_error, option + " " + value + ": " + why);
}

bool all_digits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A host name as a resolver takes it: letters, digits, "-" and ".".
bool is_host_name(const std::string& host)
{
    return host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") ==
               std::string::npos &&
           host.find_first_not_of("0123456789.") != std::string::npos;
}

// HOST:PORT with a port of 0 to 65535 and a host that is an IPv4 or IPv6
// address (IPv6 in brackets) or a host name.
void check_listen(const std::string& address)
{
    std::string host;
    std::string port;
    if (!split_host_port(address, host, port))
        refuse("--listen", address, "not HOST:PORT");
    if (!all_digits(port) || port.size() > 5 || std::stol(port) > 65535)
        refuse("--listen", address, "the port is not a number from 0 to 65535");
    in6_addr binary {};
    bool ipv6 = inet_pton(AF_INET6, host.c_str(), &binary) == 1;
    bool numeric = ipv6 || inet_pton(AF_INET, host.c_str(), &binary) == 1;
    if (address.starts_with('[') ? !ipv6 : !numeric && !is_host_name(host))
        refuse("--listen", address, "'" + host + "' is not an address");
}

// A whole number from min to max.
unsigned number_setting(const std::string& option, const std::string& value, unsigned min, unsigned max)
{
    if (!all_digits(value) || value.size() > 6 || std::stoul(value) < min || std::stoul(value) > max)
        refuse(option, value, "not a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return static_cast<unsigned>(std::stoul(value));
}

WebSettings read_settings()
{
    const auto& args = program_arguments();
    WebSettings settings;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string option = args[i];
        std::string value;
        std::size_t equals = option.find('=');
        if (option.starts_with("--") && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        } else if (option != "-h" && option != "--help" && option != "--version" && i + 1 < args.size()) {
            value = args[++i];
        }
        if (option == "-h" || option == "--help") {
            std::cout << usage;
            program_exit(0);
        } else if (option == "--version") {
            std::cout << version;
            program_exit(0);
        } else if (option == "--listen") {
            check_listen(value);
            settings.listen = value;
        } else if (option == "--per-address") {
            settings.limits.per_address = number_setting(option, value, 1, 100000);
        } else if (option == "--header-timeout") {
            settings.limits.header_timeout_s = number_setting(option, value, 1, 3600);
        } else {
            std::cerr << usage;
            stop(usage_error, "unknown argument '" + args[i] + "'");
        }
    }
    return settings;
}

void web_main()
{
    WebSettings settings = read_settings();
    PageRoots roots;
    std::size_t lines = 0;
    if (int e = read_page_roots(roots, lines))
        stop(start_error, "dirlist.txt: " + std::string(dos_error_text(e)) + " (start it in the door directory)");
    std::string error;
    int fd = tcp_listen(settings.listen, error);
    if (fd < 0)
        stop(start_error, "cannot listen on " + settings.listen + ": " + error);
    int port = tcp_local_port(fd);
    HttpServer server(fd, settings.limits);
    if (!server.started())
        stop(start_error, "the HTTP server did not start on " + settings.listen);
    std::string host = settings.listen.substr(0, settings.listen.rfind(':'));
    std::cout << "vistrel-web: serving the pages on http://" << host << ":" << port << "/" << std::endl;
    server.serve();
}

} // namespace

int main(int argc, char** argv) { return run_service(argc, argv, web_main); }
