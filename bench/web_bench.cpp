// Whole-program figures of the web view, each printed next to its limit:
// the memory vistrel-web takes on while ten clients download a 100 MB file
// of a page at once (it streams files in blocks, so the figure stays far
// below the file's size), and its requests per second for a screen and for
// the list of pages beside nginx serving the same HTML from files, both
// measured by wrk in the same run, as ratios.  nginx runs one worker, as
// vistrel-web serves on one thread.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/door_process.h"
#include "page/user_file.h"

namespace {

constexpr std::size_t file_size = 100u << 20;
constexpr int clients = 10;
constexpr double limit_mb = 32;

// Kilobytes of a /proc/PID/status field (VmRSS, VmHWM).
long status_kb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":"))
            return std::stol(line.substr(field.size() + 1));
    return 0;
}

int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Starts vistrel-web in dir on a free port; its pid, and the port from
// the line it starts serving with.
pid_t start_web(const BenchDir& dir, int& port)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0)
            _exit(126);
        dup2(out[1], 1);
        close(out[0]);
        execl(WEB_BINARY, WEB_BINARY, "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    std::size_t colon = line.rfind(':');
    port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    return pid;
}

// Ten downloads at once, read to their ends; the bytes each one got.
std::vector<std::size_t> download_all(int port)
{
    std::vector<int> fds;
    std::vector<std::size_t> got(clients, 0);
    const std::string request = "GET /PAGES/DEMO/big.bin HTTP/1.0\r\n\r\n";
    for (int i = 0; i < clients; ++i) {
        fds.push_back(connect_to(port));
        if (fds.back() >= 0 && write(fds.back(), request.data(), request.size()) < 0)
            fds.back() = -1;
    }
    std::vector<char> buffer(1 << 16);
    for (int open = clients; open > 0;) {
        std::vector<pollfd> polls;
        for (int fd : fds)
            polls.push_back({fd, POLLIN, 0});
        if (poll(polls.data(), polls.size(), 10000) <= 0)
            break;
        for (int i = 0; i < clients; ++i) {
            if (fds[i] < 0 || polls[i].revents == 0)
                continue;
            ssize_t n = read(fds[i], buffer.data(), buffer.size());
            if (n > 0) {
                got[i] += static_cast<std::size_t>(n);
            } else {
                close(fds[i]);
                fds[i] = -1;
                --open;
            }
        }
    }
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
    return got;
}

// ---- Requests per second beside nginx

constexpr double ratio_min = 0.5;
constexpr int wrk_connections = 16;

// The whole answer to a GET of target, its head taken off; empty on failure.
std::string fetch_body(int port, const std::string& target)
{
    int fd = connect_to(port);
    if (fd < 0)
        return {};
    std::string request = "GET " + target + " HTTP/1.0\r\n\r\n";
    std::string reply;
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buffer[65536];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    std::size_t end = reply.find("\r\n\r\n");
    return reply.starts_with("HTTP/1.1 200") && end != std::string::npos ? reply.substr(end + 4) : std::string();
}

// wrk's requests per second for the address, after a second to warm up; 0
// when it did not run.
double requests_per_second(const std::string& url)
{
    std::string conns = std::to_string(wrk_connections);
    std::string warm = "wrk -t1 -c" + conns + " -d1s " + url + " >/dev/null 2>&1";
    std::string run = "wrk -t1 -c" + conns + " -d3s " + url + " 2>/dev/null";
    if (std::system(warm.c_str()) != 0)
        return 0;
    FILE* out = popen(run.c_str(), "r");
    if (out == nullptr)
        return 0;
    double rate = 0;
    char line[512];
    while (std::fgets(line, sizeof line, out) != nullptr)
        std::sscanf(line, "Requests/sec: %lf", &rate);
    pclose(out);
    return rate;
}

// nginx on a free high port serving root, with a configuration of its own
// in dir; its pid, or -1.
pid_t start_nginx(const std::string& dir, const std::string& root, int& port)
{
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    close(probe);
    std::ofstream(dir + "/nginx.conf")
        << "worker_processes 1;\ndaemon off;\nmaster_process off;\npid " << dir << "/nginx.pid;\nerror_log "
        << dir << "/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
        << "  client_body_temp_path " << dir << "; proxy_temp_path " << dir << "; fastcgi_temp_path " << dir
        << "; uwsgi_temp_path " << dir << "; scgi_temp_path " << dir << ";\n"
        << "  default_type \"text/html; charset=utf-8\";\n"
        << "  server { listen 127.0.0.1:" << port << "; root " << root << "; }\n}\n";
    pid_t pid = fork();
    if (pid == 0) {
        execlp("nginx", "nginx", "-c", (dir + "/nginx.conf").c_str(), "-p", dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 100; ++i) {
        int fd = connect_to(port);
        if (fd >= 0) {
            close(fd);
            return pid;
        }
        usleep(20000);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

// A door directory of twenty pages, each with a 64 KB screen as its index.
void write_pages(const BenchDir& dir)
{
    dir.write("dirlist.txt", "PAGES\r\n");
    dir.write("config.dat", "Sysop\r\nBench BBS\r\n38400\r\n1\r\n");
    std::string screen;
    for (int i = 0; screen.size() < 64 * 1024; ++i)
        screen += "\x1b[" + std::to_string(30 + i % 8) + ";" + std::to_string(40 + i / 80 % 8) + "m\xDB\xB2\xB1\xB0";
    UserRecordBytes defaults = encode_user_record(defaults_record());
    std::string users(reinterpret_cast<const char*>(defaults.data()), defaults.size());
    for (int i = 0; i < 20; ++i) {
        UserRecord user;
        user.caller_name = "CALLER " + std::to_string(i);
        user.page_name = "PAGE" + std::to_string(i);
        user.page_root = "PAGES";
        user.theme1 = "Art and files of page " + std::to_string(i);
        user.note = "A note";
        UserRecordBytes bytes = encode_user_record(user);
        users.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        dir.write("PAGES/PAGE" + std::to_string(i) + "/index.ans", screen);
    }
    dir.write("user.dat", users);
}

bool print_ratio(const char* what, double web, double nginx)
{
    double ratio = nginx > 0 ? web / nginx : 0;
    bool pass = ratio >= ratio_min;
    char figure[64];
    std::snprintf(figure, sizeof figure, "(%.0f / %.0f req/s)", web, nginx);
    std::printf("%-46s %10.3f %-6s limit %-22s %s\n", what, ratio, "x", (">= 0.5 x " + std::string(figure)).c_str(),
                pass ? "PASS" : "FAIL");
    return pass;
}

// The screen and the list, from vistrel-web and from nginx.
bool beside_nginx()
{
    BenchDir dir;
    write_pages(dir);
    int port = 0;
    pid_t web = start_web(dir, port);
    std::string screen = fetch_body(port, "/PAGES/PAGE0/");
    std::string list = fetch_body(port, "/");
    std::string root = dir.path() + "/nginx-root";
    std::filesystem::create_directories(root);
    std::ofstream(root + "/screen.html") << screen;
    std::ofstream(root + "/list.html") << list;
    int nginx_port = 0;
    pid_t nginx = screen.empty() || list.empty() ? -1 : start_nginx(dir.path(), root, nginx_port);
    bool pass = false;
    if (web > 0 && nginx > 0) {
        std::string nginx_url = "http://127.0.0.1:" + std::to_string(nginx_port);
        std::string web_url = "http://127.0.0.1:" + std::to_string(port);
        double nginx_screen = requests_per_second(nginx_url + "/screen.html");
        double nginx_list = requests_per_second(nginx_url + "/list.html");
        double web_screen = requests_per_second(web_url + "/PAGES/PAGE0/");
        double web_list = requests_per_second(web_url + "/");
        pass = print_ratio("web view: a 64 KB screen beside nginx", web_screen, nginx_screen);
        pass = print_ratio("web view: the list of 20 pages beside nginx", web_list, nginx_list) && pass;
    } else {
        std::printf("%-46s could not be measured: %s did not start  FAIL\n", "web view beside nginx",
                    web > 0 ? "nginx" : "vistrel-web");
    }
    for (pid_t pid : {web, nginx})
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    return pass;
}

} // namespace

int main()
{
    bool fast = beside_nginx();
    BenchDir dir;
    dir.write("PAGES/DEMO/big.bin", std::string(file_size, 'w'));
    int port = 0;
    pid_t pid = start_web(dir, port);
    if (pid <= 0 || port == 0) {
        std::printf("%-46s could not be measured: vistrel-web did not start  FAIL\n", "web view");
        return 1;
    }
    long before_kb = status_kb(pid, "VmRSS");
    std::vector<std::size_t> got = download_all(port);
    long peak_kb = status_kb(pid, "VmHWM");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);

    bool whole = true;
    for (std::size_t n : got)
        whole = whole && n > file_size;
    double taken_mb = static_cast<double>(peak_kb - before_kb) / 1024;
    bool pass = whole && taken_mb <= limit_mb;
    std::printf("%-46s %10.3f %-6s limit %-22s %s%s\n", "web view: memory taken on, 10 x 100 MB download", taken_mb,
                "MB", ("<= " + std::to_string(static_cast<int>(limit_mb)) + " MB").c_str(), pass ? "PASS" : "FAIL",
                whole ? "" : "  (a download was cut short)");
    return pass && fast ? 0 : 1;
}
