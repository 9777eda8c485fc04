// Whole-program figure of the web view: the memory vistrel-web takes on
// while ten clients download a 100 MB file of a page at once (it streams
// files in blocks, so the figure stays far below the file's size), printed
// next to its limit.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/door_process.h"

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

} // namespace

int main()
{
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
    return pass ? 0 : 1;
}
