// Wire settings (DOORPC_COMn values), the empty wire, and the waits the
// resident drivers share.
#include "platform/host/wire.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/host/host_wait.h"

namespace {

constexpr int wait_step_ms = 10;

// Nothing behind the port: no carrier, every byte dropped.
class NoneWire : public Wire {
public:
    // Stands in wherever a setting gives no usable line, so callers always hold a Wire and need no
    // null test; available() tells them apart.
    explicit NoneWire(std::string problem) : problem_(std::move(problem)) {}
    bool receive(std::uint8_t&) override { return false; }
    bool input_waiting() override { return false; }
    void purge_input() override {}
    // True although nothing is connected: a sender finds room at once and send discards the byte,
    // so wire_wait_for_room never loops here.
    bool can_send() override { return true; }
    void send(std::uint8_t) override {}
    bool output_pending() override { return false; }
    void purge_output() override {}
    bool carrier() override { return false; }
    bool clear_to_send() override { return false; }
    bool available() override { return false; }
    std::string_view open_problem() override { return problem_; }

private:
    std::string problem_;
};

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "fd:N" with N a whole non-negative number; -1 otherwise.
int descriptor_of(const std::string& setting)
{
    // Callers have already matched "fd:", so three characters can be skipped.
    std::string digits = setting.substr(3);
    // Nine digits at most keep atoi within int: 999999999 fits, while ten digits could overflow. A
    // sign, a blank or "fd:" alone gives -1.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(digits.c_str());
}

constexpr std::string_view telnet_mark = ",telnet";

// The settings of streams that may carry telnet; nullptr for any other.
std::unique_ptr<Wire> open_stream_wire(const std::string& setting)
{
    if (setting == "stdio")
        return make_fd_wire(0, 1, false);
    if (starts_with(setting, "fd:")) {
        int fd = descriptor_of(setting);
        if (fd < 0)
            return make_none_wire("not a descriptor number");
        // Asked here so that the none wire can carry a reason; FdWire would only report itself
        // unavailable.
        if (fcntl(fd, F_GETFD) < 0)
            return make_none_wire("descriptor " + std::to_string(fd) + " is not open");
        // Not owned: the inherited descriptor stays open when the wire is destroyed.
        return make_fd_wire(fd, fd, false);
    }
    if (starts_with(setting, "tcp:"))
        return open_tcp_wire(setting.substr(4));
    // Null means "not a stream setting", so the caller tries other kinds. A bad "fd:x" returned a
    // none wire above and is never taken for a device path.
    return nullptr;
}

// A terminal or other device is the same one by its device number, whatever
// path opened it; anything else by its inode.
bool same_file(const struct stat& a, const struct stat& b)
{
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode))
        return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool descriptor_is_file(int fd, const struct stat& file)
{
    struct stat status {};
    // The sign test comes first because descriptor_of gives -1 for a malformed number.
    return fd >= 0 && fstat(fd, &status) == 0 && same_file(status, file);
}

} // namespace

std::unique_ptr<Wire> make_none_wire(std::string problem) { return std::make_unique<NoneWire>(std::move(problem)); }

std::unique_ptr<Wire> open_wire(const std::string& setting)
{
    if (setting.ends_with(telnet_mark)) {
        std::unique_ptr<Wire> stream = open_stream_wire(setting.substr(0, setting.size() - telnet_mark.size()));
        // A stream that failed to open is returned without the filter, so its own open_problem
        // reaches the caller.
        if (stream)
            return stream->available() ? make_telnet_wire(std::move(stream)) : std::move(stream);
    }
    if (setting.empty() || setting == "none")
        return make_none_wire();
    if (std::unique_ptr<Wire> stream = open_stream_wire(setting))
        return stream;
    return open_tty_wire(setting);
}

bool wire_setting_names_file(const std::string& setting, const struct stat& file)
{
    // Each call cuts seven characters, so the recursion ends: "fd:5,telnet" is compared as "fd:5".
    if (setting.ends_with(telnet_mark))
        return wire_setting_names_file(setting.substr(0, setting.size() - telnet_mark.size()), file);
    if (setting.empty() || setting == "none" || starts_with(setting, "tcp:"))
        return false;
    if (setting == "stdio")
        return descriptor_is_file(0, file) || descriptor_is_file(1, file);
    if (starts_with(setting, "fd:"))
        return descriptor_is_file(descriptor_of(setting), file);
    struct stat status {};
    // stat follows symbolic links, so a link to the device matches too; a path that can't be read
    // gives false.
    return stat(setting.c_str(), &status) == 0 && same_file(status, file);
}

bool wire_wait_for_room(Wire& wire)
{
    if (wire.can_send())
        return true; // the usual case: no clock to read
    long long last_move_ms = host_now_ms();
    std::uint16_t held = wire.output_held();
    while (!wire.can_send()) {
        host_wait_for_room(wait_step_ms);
        // The limit runs from the last change in the fill, not from the start: if bytes leave
        // after 2900 ms, the 3000 ms begin again, so a slow line is not given up.
        if (wire.output_held() != held) {
            held = wire.output_held();
            last_move_ms = host_now_ms();
        } else if (host_now_ms() - last_move_ms >= wire_stall_limit_ms) {
            return false;
        }
    }
    return true;
}

bool wire_wait_for_input(Wire& wire)
{
    // Input is tested before the carrier, so bytes that arrived ahead of a hang-up are still
    // delivered. There is no time limit while the carrier holds.
    while (!wire.input_waiting()) {
        if (!wire.carrier())
            return false;
        host_wait(wait_step_ms);
    }
    return true;
}

bool wire_send_after_wait(Wire& wire, std::uint8_t byte) { return wire_wait_for_room(wire) && wire.send_if_room(byte); }
