// DOS paths on the host file system: drive letters, "\" and "/" separators,
// and components matched without regard to letter case.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The host directory of a drive letter; false when the drive has none.
bool drive_root(char letter, std::string& root)
{
    std::string name = "DOORPC_DRIVE_";
    name += ascii_upper(std::string_view(&letter, 1));
    const char* value = std::getenv(name.c_str());
    if (value && *value)
        root = value;
    else if (name.back() == 'C')
        root = "/";
    else
        return false;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return true;
}

std::string join(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

bool entry_exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string parent_of(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// realpath as a string; empty when it fails.
std::string real_path(const std::string& path)
{
    std::unique_ptr<char, void (*)(void*)> r(realpath(path.c_str(), nullptr), std::free);
    return r ? std::string(r.get()) : std::string();
}

} // namespace

std::string dos_find_entry(const std::string& dir, const std::string& name)
{
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.empty() ? "." : dir.c_str()), closedir);
    if (!d)
        return {};
    while (dirent* e = readdir(d.get()))
        if (ascii_iequal(e->d_name, name))
            return e->d_name;
    return {};
}

int dos_resolve(std::string_view dos_path, std::string& host_path)
{
    std::string root; // empty: relative to the current directory
    std::string_view rest = dos_path;
    if (rest.size() >= 2 && rest[1] == ':' && is_letter(rest[0])) {
        if (!drive_root(rest[0], root))
            return dos_path_not_found;
        rest.remove_prefix(2);
    } else if (!rest.empty() && is_separator(rest[0])) {
        // The current drive is always C:.
        drive_root('C', root);
    }

    std::vector<std::string> parts;
    auto current = [&] {
        std::string p = root;
        for (const auto& part : parts)
            p = join(p, part);
        return p;
    };
    bool missing = false; // a component did not exist: the rest is taken as written
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !is_separator(rest[end]))
            ++end;
        std::string part(rest.substr(0, end));
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (root.empty())
                parts.push_back(part); // above the current directory
            // at a drive's root, ".." stays there
            continue;
        }
        if (!missing) {
            std::string dir = current();
            if (!entry_exists(join(dir, part))) {
                std::string on_disk = dos_find_entry(dir, part);
                if (on_disk.empty())
                    missing = true;
                else
                    part = on_disk;
            }
        }
        parts.push_back(part);
    }
    host_path = current();
    if (host_path.empty())
        host_path = "."; // "", "." and ".\." name the current directory
    return dos_ok;
}

std::string dos_host_path(std::string_view dos_path)
{
    std::string host;
    if (dos_resolve(dos_path, host) != dos_ok)
        return {};
    return host;
}

std::string dos_absolute_host_path(std::string_view dos_path)
{
    const std::string host = dos_host_path(dos_path);
    std::error_code error;
    if (host.empty() || host[0] == '/')
        return host;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error)
        return host;
    std::string absolute = (current / host).lexically_normal().string();
    if (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();
    return absolute;
}

bool dos_path_inside(std::string_view dos_path, std::string_view dos_dir)
{
    std::string host = dos_host_path(dos_path);
    std::string dir = real_path(dos_host_path(dos_dir));
    if (host.empty() || dir.empty())
        return false;
    std::string path = real_path(host);
    if (path.empty()) {
        // Only a name that does not exist at all counts by its parent: a
        // dangling symbolic link could lead anywhere once it is created.
        if (errno != ENOENT || entry_exists(host))
            return false;
        std::string parent = real_path(parent_of(host));
        if (parent.empty())
            return false;
        auto slash = host.rfind('/');
        path = join(parent, slash == std::string::npos ? host : host.substr(slash + 1));
    }
    if (dir == "/")
        return true;
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

int dos_error_for_path(int error_number, const std::string& host_path)
{
    switch (error_number) {
    case ENOENT: {
        struct stat st {};
        std::string parent = parent_of(host_path);
        return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? dos_file_not_found : dos_path_not_found;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return dos_path_not_found;
    case EMFILE:
    case ENFILE:
        return dos_too_many_files;
    case ENOSPC:
    case EDQUOT:
    case EIO:
        return dos_write_error;
    default: // EACCES, EPERM, EISDIR, EROFS, EEXIST, ENOTEMPTY, EBUSY, ...
        return dos_access_denied;
    }
}

int dos_error_for_read(int error_number)
{
    return error_number == EISDIR ? dos_access_denied : dos_read_error;
}

int dos_error_for_write(int error_number)
{
    switch (error_number) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBADF: // written through a file opened for reading only
        return dos_access_denied;
    default: // ENOSPC, EDQUOT, EIO, EFBIG, ...
        return dos_write_error;
    }
}
