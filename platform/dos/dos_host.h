// What the DOS service files share: resolving DOS paths to host paths with
// an outcome, turning errno into DOS error numbers, and the table of
// descriptors that the DOS files hold open.
#pragma once

#include <string>
#include <string_view>

// Resolves a DOS path as dos_host_path does; 3 when its drive has no host
// directory, else 0 (whether the path exists is left to the caller).
int dos_resolve(std::string_view dos_path, std::string& host_path);

// The name in the host directory dir (empty: the current one) that equals
// name without regard to case, as it is on disk; empty when there is none.
std::string dos_find_entry(const std::string& dir, const std::string& name);

// The DOS error of a failed open, erase or rename of host_path: a missing
// entry is 2 when its directory exists and 3 when it does not.
int dos_error_for_path(int error_number, const std::string& host_path);
// The DOS error of a failed read (100 for an input/output fault) or write
// (101 for a full disk or an input/output fault).
int dos_error_for_read(int error_number);
int dos_error_for_write(int error_number);

// Descriptors opened by the DOS files; those still open when the program
// ends (or the platform is reset) are closed then.
void dos_track_fd(int fd);
bool dos_tracked_fd(int fd);
void dos_close_fd(int fd);
void dos_close_all_fds();

// Host milliseconds, rounded up, until the PC's clock begins its n-th next
// whole second (n >= 1).
long long dos_clock_host_ms_until_second(std::int32_t n);
