// Text, typed and untyped files with the run time's semantics, and erase,
// make directory, rename, the removal of a whole directory tree and the age
// of a file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/host/program_end.h"

namespace {

constexpr std::size_t block_size = 4096;
constexpr char ctrl_z = 26;
// No read of one text line takes in more than this; the rest of a longer
// line is read as the next line.  Far beyond any line a text file of the
// door holds, it keeps a file without line ends (a huge or endless one)
// from being skipped through in one read that nothing can interrupt.
constexpr std::size_t text_line_limit = 65536;

// The descriptors the DOS files hold open, by number (looked at for every
// byte a file gives, so a flag byte per descriptor rather than a search or
// a packed bit; a string, whose length is one load where a vector's is a
// difference of two).
std::string open_fds;

// What a DOS open finds at a host entry that is neither a regular file nor
// missing: a directory cannot be opened as a file, and the DOS model knows
// no pipes, sockets or devices, so such an entry (or a link to one) is not
// there for reading (opening a pipe would wait for a writer, a device may
// give bytes for ever) and cannot be replaced by a new file.
int not_a_file_error(const struct stat& st, int flags)
{
    if (S_ISDIR(st.st_mode) || (flags & O_CREAT) != 0)
        return dos_access_denied;
    return dos_file_not_found;
}

// Opens a DOS file for the host flags: regular files only.  The entry is
// looked at before the open and the descriptor after it, so that an entry
// swapped in between is refused as well; the open itself never waits.
int open_host(std::string_view name, int flags, int& fd)
{
    std::string host;
    if (int e = dos_resolve(name, host))
        return e;
    if (host.empty())
        return dos_file_not_found;
    struct stat st {};
    if (stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return not_a_file_error(st, flags);
    int f = open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (f < 0)
        return dos_error_for_path(errno, host);
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(f);
        return not_a_file_error(st, flags);
    }
    fcntl(f, F_SETFL, fcntl(f, F_GETFL) & ~O_NONBLOCK);
    dos_track_fd(f);
    fd = f;
    return dos_ok;
}

// read and write that go on after a signal and after a partial transfer;
// -1 only when nothing at all was moved.
ssize_t read_full(int fd, char* data, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return got > 0 ? static_cast<ssize_t>(got) : -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

ssize_t write_full(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// ---- Text files

int text_state_error(const TextFile& f, bool for_writing)
{
    if (!dos_tracked_fd(f.fd))
        return dos_file_not_open;
    if (f.writing != for_writing)
        return for_writing ? dos_not_open_for_output : dos_not_open_for_input;
    return dos_ok;
}

// Takes the next block of the file into the read-ahead.
int fill(TextFile& f)
{
    f.buffer.erase(0, f.pos);
    f.pos = 0;
    std::size_t old = f.buffer.size();
    f.buffer.resize(old + block_size);
    ssize_t n = read_full(f.fd, f.buffer.data() + old, block_size);
    f.buffer.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) {
        f.host_eof = true;
        return dos_error_for_read(errno);
    }
    if (n == 0)
        f.host_eof = true;
    return dos_ok;
}

// Makes at least one unread byte available unless the file is at its end.
int look_ahead(TextFile& f)
{
    while (f.pos == f.buffer.size() && !f.host_eof)
        if (int e = fill(f))
            return e;
    return dos_ok;
}

bool at_text_end(const TextFile& f) { return f.pos == f.buffer.size() || f.buffer[f.pos] == ctrl_z; }

int flush(TextFile& f)
{
    if (f.buffer.empty())
        return dos_ok;
    ssize_t n = write_full(f.fd, f.buffer.data(), f.buffer.size());
    int error = errno;
    bool complete = n == static_cast<ssize_t>(f.buffer.size());
    f.buffer.clear();
    if (complete)
        return dos_ok;
    return n < 0 ? dos_error_for_write(error) : dos_write_error;
}

int text_open(TextFile& f, std::string_view name, int flags, bool writing)
{
    if (dos_tracked_fd(f.fd))
        text_close(f);
    f = TextFile{};
    int fd = -1;
    if (int e = open_host(name, flags, fd))
        return e;
    f.fd = fd;
    f.writing = writing;
    return dos_ok;
}

// Append starts at the first Ctrl-Z of the file's last 128 bytes, as the
// editors of DOS left one there.
int cut_end_marker(int fd)
{
    off_t size = lseek(fd, 0, SEEK_END);
    if (size <= 0)
        return dos_ok;
    off_t start = std::max<off_t>(0, size - 128);
    char tail[128];
    ssize_t n = pread(fd, tail, static_cast<std::size_t>(size - start), start);
    if (n < 0)
        return dos_error_for_read(errno);
    const char* z = std::find(tail, tail + n, ctrl_z);
    if (z != tail + n && ftruncate(fd, start + (z - tail)) != 0)
        return dos_error_for_write(errno);
    return dos_ok;
}

// ---- Typed and untyped files

bool record_open_now(const RecordFile& f) { return dos_tracked_fd(f.fd); }

std::size_t record_bytes(const RecordFile& f, std::uint16_t count)
{
    return static_cast<std::size_t>(std::max<std::uint16_t>(f.record_size, 1)) * count;
}

int record_start(RecordFile& f, std::string_view name, std::uint16_t record_size, int flags)
{
    if (record_open_now(f))
        record_close(f);
    f = RecordFile{};
    f.record_size = record_size;
    return open_host(name, flags, f.fd);
}

int set_lock(RecordFile& f, short type)
{
    if (!record_open_now(f))
        return dos_file_not_open;
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET; // start 0, length 0: the whole file, however it grows
    // A file opened for reading only can hold a shared lock, which still
    // keeps the writers of other nodes out.
    if (type == F_WRLCK && (fcntl(f.fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
        lock.l_type = F_RDLCK;
    while (fcntl(f.fd, F_SETLKW, &lock) != 0) {
        if (errno != EINTR)
            return dos_access_denied;
        program_check_signals();
    }
    return dos_ok;
}

// A write that stopped inside a record past the old end of the file (a
// full disk) takes the piece back: the file keeps whole records only, and
// the position is after the last whole one written.
void cut_partial_record(int fd, off_t old_size, off_t whole_end)
{
    if (ftruncate(fd, std::max(old_size, whole_end)) == 0)
        lseek(fd, whole_end, SEEK_SET);
}

} // namespace

void dos_track_fd(int fd)
{
    auto index = static_cast<std::size_t>(fd);
    if (index >= open_fds.size())
        open_fds.resize(index + 1);
    open_fds[index] = 1;
}

// A negative descriptor converts to a number beyond every table.
bool dos_tracked_fd(int fd) { return static_cast<std::size_t>(fd) < open_fds.size() && open_fds[static_cast<std::size_t>(fd)] != 0; }

void dos_close_fd(int fd)
{
    if (!dos_tracked_fd(fd))
        return;
    open_fds[static_cast<std::size_t>(fd)] = 0;
    close(fd);
}

void dos_close_all_fds()
{
    for (std::size_t fd = 0; fd < open_fds.size(); ++fd)
        if (open_fds[fd])
            close(static_cast<int>(fd));
    open_fds.clear();
}

int text_open_read(TextFile& f, std::string_view name) { return text_open(f, name, O_RDONLY, false); }

int text_create(TextFile& f, std::string_view name)
{
    return text_open(f, name, O_WRONLY | O_CREAT | O_TRUNC, true);
}

int text_open_append(TextFile& f, std::string_view name)
{
    if (int e = text_open(f, name, O_RDWR | O_APPEND, true))
        return e;
    if (int e = cut_end_marker(f.fd)) {
        text_close(f);
        return e;
    }
    return dos_ok;
}

int text_read_line(TextFile& f, Text& line)
{
    line.clear();
    if (int e = text_state_error(f, false))
        return e;
    std::size_t taken = 0;
    for (;;) {
        if (int e = look_ahead(f))
            return e;
        if (f.pos == f.buffer.size())
            return dos_ok;
        std::size_t stop = f.buffer.find_first_of("\r\n\x1A", f.pos);
        std::size_t end = stop == std::string::npos ? f.buffer.size() : stop;
        // Text cuts what is beyond its maximum: the rest of a long line is skipped.
        line += std::string_view(f.buffer).substr(f.pos, end - f.pos);
        taken += end - f.pos;
        f.pos = end;
        if (stop == std::string::npos) {
            if (taken >= text_line_limit)
                return dos_ok;
            continue;
        }
        char c = f.buffer[f.pos];
        if (c == ctrl_z)
            return dos_ok;
        ++f.pos;
        if (c == '\r') {
            if (int e = look_ahead(f))
                return e;
            if (f.pos < f.buffer.size() && f.buffer[f.pos] == '\n')
                ++f.pos;
        }
        return dos_ok;
    }
}

int text_read_char(TextFile& f, std::uint8_t& c)
{
    c = ctrl_z;
    if (int e = text_state_error(f, false))
        return e;
    // The read-ahead is refilled only once it is used up.
    if (f.pos == f.buffer.size()) {
        if (int e = look_ahead(f))
            return e;
        if (f.pos == f.buffer.size())
            return dos_ok;
    }
    // The byte is looked at once: a caller then knows it is not Ctrl-Z.
    auto next = static_cast<std::uint8_t>(f.buffer[f.pos]);
    if (next != ctrl_z) {
        c = next;
        ++f.pos;
    }
    return dos_ok;
}

std::string_view text_take_ahead(TextFile& f)
{
    if (text_state_error(f, false) != dos_ok || look_ahead(f) != dos_ok)
        return {};
    std::string_view ahead(f.buffer);
    ahead.remove_prefix(f.pos);
    f.pos = f.buffer.size();
    return ahead;
}

bool text_eof(TextFile& f)
{
    if (text_state_error(f, false) != dos_ok)
        return true;
    // A read fault ends the file here; the next read reports nothing more.
    look_ahead(f);
    return at_text_end(f);
}

int text_write(TextFile& f, std::string_view text)
{
    if (int e = text_state_error(f, true))
        return e;
    f.buffer.append(text);
    return f.buffer.size() >= block_size ? flush(f) : dos_ok;
}

int text_write_line(TextFile& f, std::string_view text)
{
    if (int e = text_write(f, text))
        return e;
    return text_write(f, "\r\n");
}

int text_close(TextFile& f)
{
    if (!dos_tracked_fd(f.fd))
        return dos_file_not_open;
    int result = f.writing ? flush(f) : dos_ok;
    open_fds[static_cast<std::size_t>(f.fd)] = 0;
    if (close(f.fd) != 0 && result == dos_ok && f.writing)
        result = dos_error_for_write(errno);
    f = TextFile{};
    return result;
}

int record_open(RecordFile& f, std::string_view name, std::uint16_t record_size)
{
    int e = record_start(f, name, record_size, O_RDWR);
    // A file that may not be written is still opened for reading.
    if (e == dos_access_denied)
        e = record_start(f, name, record_size, O_RDONLY);
    return e;
}

int record_open_read(RecordFile& f, std::string_view name, std::uint16_t record_size)
{
    return record_start(f, name, record_size, O_RDONLY);
}

int record_create(RecordFile& f, std::string_view name, std::uint16_t record_size)
{
    return record_start(f, name, record_size, O_RDWR | O_CREAT | O_TRUNC);
}

int record_seek(RecordFile& f, std::int32_t record)
{
    if (!record_open_now(f))
        return dos_file_not_open;
    if (record < 0)
        return dos_read_error;
    off_t offset = static_cast<off_t>(record) * static_cast<off_t>(record_bytes(f, 1));
    return lseek(f.fd, offset, SEEK_SET) < 0 ? dos_read_error : dos_ok;
}

int record_block_read(RecordFile& f, void* buffer, std::uint16_t count, std::uint16_t& done)
{
    done = 0;
    if (!record_open_now(f))
        return dos_file_not_open;
    ssize_t n = read_full(f.fd, static_cast<char*>(buffer), record_bytes(f, count));
    if (n < 0)
        return dos_error_for_read(errno);
    done = static_cast<std::uint16_t>(static_cast<std::size_t>(n) / record_bytes(f, 1));
    return dos_ok;
}

int record_read(RecordFile& f, void* buffer, std::uint16_t count)
{
    std::uint16_t done = 0;
    if (int e = record_block_read(f, buffer, count, done))
        return e;
    return done == count ? dos_ok : dos_read_error;
}

int record_block_write(RecordFile& f, const void* buffer, std::uint16_t count, std::uint16_t& done)
{
    done = 0;
    if (!record_open_now(f))
        return dos_file_not_open;
    off_t start = lseek(f.fd, 0, SEEK_CUR);
    struct stat before {};
    fstat(f.fd, &before);
    std::size_t size = record_bytes(f, count);
    ssize_t n = write_full(f.fd, static_cast<const char*>(buffer), size);
    int error = errno;
    done = static_cast<std::uint16_t>(static_cast<std::size_t>(std::max<ssize_t>(n, 0)) / record_bytes(f, 1));
    if (n != static_cast<ssize_t>(size) && start >= 0)
        cut_partial_record(f.fd, before.st_size, start + static_cast<off_t>(record_bytes(f, done)));
    if (n < 0 && error != ENOSPC && error != EDQUOT)
        return dos_error_for_write(error);
    // A full disk is told by the count, as DOS does.
    return dos_ok;
}

int record_write(RecordFile& f, const void* buffer, std::uint16_t count)
{
    std::uint16_t done = 0;
    if (int e = record_block_write(f, buffer, count, done))
        return e;
    return done == count ? dos_ok : dos_write_error;
}

int record_count(RecordFile& f, std::int32_t& count)
{
    count = 0;
    if (!record_open_now(f))
        return dos_file_not_open;
    struct stat st {};
    if (fstat(f.fd, &st) != 0)
        return dos_read_error;
    count = static_cast<std::int32_t>(static_cast<std::size_t>(st.st_size) / record_bytes(f, 1));
    return dos_ok;
}

int record_close(RecordFile& f)
{
    if (!record_open_now(f))
        return dos_file_not_open;
    dos_close_fd(f.fd);
    f.fd = -1;
    return dos_ok;
}

int record_lock(RecordFile& f) { return set_lock(f, F_WRLCK); }

int record_unlock(RecordFile& f) { return set_lock(f, F_UNLCK); }

int dos_erase(std::string_view name)
{
    std::string host;
    if (int e = dos_resolve(name, host))
        return e;
    if (unlink(host.c_str()) != 0)
        return dos_error_for_path(errno, host);
    return dos_ok;
}

int dos_make_dir(std::string_view name)
{
    std::string host;
    if (int e = dos_resolve(name, host))
        return e;
    if (mkdir(host.c_str(), 0777) != 0)
        return dos_error_for_path(errno, host);
    return dos_ok;
}

int dos_remove_dir(std::string_view name)
{
    std::string host;
    if (int e = dos_resolve(name, host))
        return e;
    if (rmdir(host.c_str()) != 0)
        return dos_error_for_path(errno, host);
    return dos_ok;
}

namespace {

// Removes every entry of the open directory host_dir (dir_fd, which this
// closes), each found without following symlinks; the first error.
int remove_entries(int dir_fd, const std::string& host_dir)
{
    DIR* d = fdopendir(dir_fd);
    if (d == nullptr) {
        close(dir_fd);
        return dos_access_denied;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    int first_error = dos_ok;
    auto note = [&](int e) {
        if (first_error == dos_ok)
            first_error = e;
    };
    for (const std::string& name : names) {
        std::string host = host_dir + "/" + name;
        struct stat st {};
        if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            note(dos_error_for_path(errno, host));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                note(dos_error_for_path(errno, host));
                continue;
            }
            note(remove_entries(sub, host));
        }
        if (unlinkat(dirfd(d), name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
            note(dos_error_for_path(errno, host));
    }
    closedir(d);
    return first_error;
}

} // namespace

int dos_remove_tree(std::string_view name)
{
    std::string host;
    if (int e = dos_resolve(name, host))
        return e;
    struct stat st {};
    if (lstat(host.c_str(), &st) != 0)
        return dos_error_for_path(errno, host);
    if (S_ISDIR(st.st_mode)) {
        int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return dos_error_for_path(errno, host);
        if (int e = remove_entries(fd, host))
            return e;
        if (rmdir(host.c_str()) != 0)
            return dos_error_for_path(errno, host);
    } else if (unlink(host.c_str()) != 0) {
        return dos_error_for_path(errno, host);
    }
    return dos_ok;
}

int dos_rename(std::string_view from, std::string_view to)
{
    std::string host_from, host_to;
    if (int e = dos_resolve(from, host_from))
        return e;
    if (int e = dos_resolve(to, host_to))
        return e;
    struct stat a {}, b {};
    if (lstat(host_from.c_str(), &a) != 0)
        return dos_error_for_path(errno, host_from);
    if (lstat(host_to.c_str(), &b) == 0) {
        if (a.st_dev != b.st_dev || a.st_ino != b.st_ino)
            return dos_access_denied; // DOS never replaces a file by renaming
        // The same entry under another case: give it the new name as written.
        std::size_t cut = to.find_last_of("\\/:");
        std::string_view last = cut == std::string_view::npos ? to : to.substr(cut + 1);
        std::size_t slash = host_to.rfind('/');
        host_to = (slash == std::string::npos ? std::string() : host_to.substr(0, slash + 1)) + std::string(last);
        if (rename(host_from.c_str(), host_to.c_str()) != 0)
            return dos_error_for_path(errno, host_to);
        return dos_ok;
    }
    if (renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) != 0)
        return dos_error_for_path(errno, host_to);
    return dos_ok;
}

namespace {

// The host path of a DOS name and what stat finds there.
int stat_dos_name(std::string_view name, std::string& host, struct stat& st)
{
    if (int e = dos_resolve(name, host))
        return e;
    if (stat(host.c_str(), &st) != 0)
        return dos_error_for_path(errno, host);
    return dos_ok;
}

} // namespace

int dos_set_attributes(std::string_view name, std::uint8_t attributes)
{
    std::string host;
    struct stat st {};
    if (int e = stat_dos_name(name, host, st))
        return e;
    if (!S_ISREG(st.st_mode))
        return dos_access_denied;
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = (attributes & attr_read_only) != 0 ? 0444 : 0644;
    if (chmod(host.c_str(), mode & ~mask) != 0)
        return dos_error_for_path(errno, host);
    return dos_ok;
}

int dos_file_age_seconds(std::string_view name, std::int64_t& seconds)
{
    std::string host;
    struct stat st {};
    if (int e = stat_dos_name(name, host, st))
        return e;
    seconds = static_cast<std::int64_t>(time(nullptr)) - static_cast<std::int64_t>(st.st_mtime);
    return dos_ok;
}
