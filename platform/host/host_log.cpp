// The program's log on the host: one locked, appending write per line.
#include "platform/host/host_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>


namespace {

// Waits for the other writers; a lock that cannot be had at all (a file
// system without locks) leaves the appending write to itself.
void lock_whole_file(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET; // start 0, length 0: the whole file, however it grows
    while (fcntl(fd, F_SETLKW, &lock) != 0 && errno == EINTR) {
    }
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::string host_log_time_stamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

std::string host_log_append(const std::string& host, std::string_view line)
{
    if (host.empty())
        return "its drive or directory does not exist";
    // Never waits for a reader: a log named on a FIFO without one fails.
    int fd = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0666);
    if (fd < 0)
        return errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    struct stat st {};
    std::string problem;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        problem = "it is not a regular file";
    else if (st.st_nlink > 1)
        problem = "it is a hard link";
    if (problem.empty()) {
        std::string whole(line);
        whole += '\n';
        lock_whole_file(fd);
        if (!write_all(fd, whole))
            problem = std::strerror(errno == 0 ? EIO : errno);
    }
    ::close(fd); // releases the lock
    return problem;
}
