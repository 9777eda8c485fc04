// Processes the tests know by a pid file their batch files write.
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

// Waits up to 5 s for the process in the pid file to end; true when it has
// (gone, or a zombie nobody reaps).
inline bool process_in_file_ended(const std::string& pid_file)
{
    pid_t pid = 0;
    if (!(std::ifstream(pid_file) >> pid) || pid <= 0)
        return false;
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd ended {fd, POLLIN, 0};
    bool gone = poll(&ended, 1, 5000) > 0;
    close(fd);
    return gone;
}
