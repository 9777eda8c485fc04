// Host wires on descriptors: `fd:N` (a socket or pty inherited from the
// BBS) and `stdio` (standard input and output are the caller).  Input is
// read up to 4 KB per read() when poll() reports data, while the input
// buffer has room; output is written when poll() reports room, and
// whenever another 4 KB of it has collected.  End of
// file, hang-up, EIO or a reset connection is a lost carrier.
#include "platform/host/wire_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host/host_wait.h"

namespace {

constexpr std::size_t read_chunk = 4096;
constexpr std::size_t write_chunk = 4096;
constexpr int exit_flush_limit_ms = 2000;
constexpr int flush_step_ms = 10;

void set_nonblocking(int fd, bool on = true)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

} // namespace

FdWire::FdWire(int in, int out, bool owns) : in_fd(in), out_fd(out), owned(owns)
{
    put_area = output.data();
    if (fcntl(in_fd, F_GETFD) < 0 || fcntl(out_fd, F_GETFD) < 0) {
        usable = false;
        hung_up = true;
        note_state();
        return;
    }
    set_nonblocking(in_fd);
    set_nonblocking(out_fd);
    make_raw(in_fd);
    watch();
    note_state();
}

FdWire::~FdWire()
{
    unwatch();
    if (owned) {
        close(in_fd);
        if (out_fd != in_fd)
            close(out_fd);
    }
}

void FdWire::make_raw(int fd)
{
    termios settings {};
    if (tcgetattr(fd, &settings) != 0)
        return;
    if (!have_saved_termios) {
        saved_termios = settings;
        have_saved_termios = true;
    }
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~HUPCL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &settings);
}

void FdWire::watch()
{
    if (hung_up)
        return;
    input_watch = host_watch(in_fd, 0, [this](short revents) { on_input_ready(revents); });
    output_watch = host_watch(out_fd, 0, [this](short revents) { on_output_ready(revents); });
    update_input_events();
    update_output_events();
}

void FdWire::unwatch()
{
    if (input_watch >= 0)
        host_unwatch(input_watch);
    if (output_watch >= 0)
        host_unwatch(output_watch);
    input_watch = output_watch = -1;
}

void FdWire::update_input_events()
{
    // A full buffer or a low RTS stops reading (the peer's side fills up);
    // only a hang-up is still watched for.
    bool room = input.size() - input_pos < wire_input_capacity && !rts_low;
    if (input_watch >= 0)
        host_watch_events(input_watch, room ? POLLIN : POLLRDHUP);
}

void FdWire::update_output_events()
{
    if (output_watch >= 0)
        host_watch_events(output_watch, put_size == 0 ? 0 : POLLOUT);
}

void FdWire::hang_up()
{
    hung_up = true;
    put_size = 0;
    unwatch();
    note_state();
}

void FdWire::note_state()
{
    unsigned waiting = input_pos < input.size();
    unsigned room = put_size < wire_output_capacity;
    unsigned pending = put_size != 0;
    unsigned connected = !hung_up;
    std::size_t chunk_end = put_size / write_chunk * write_chunk + write_chunk - 1;
    put_limit = put_size == 0 ? 0 : std::min<std::size_t>(chunk_end, wire_output_capacity);
    kept_state = has_modem_lines && !hung_up
                   ? wire_state_not_kept
                   : static_cast<WireState>(wire_clear_to_send | waiting * wire_input_waiting | room * wire_can_send |
                                            pending * wire_output_pending | connected * wire_carrier);
}

void FdWire::set_dtr_rts(bool, bool rts)
{
    if (rts_low == !rts)
        return;
    rts_low = !rts;
    update_input_events();
}

void FdWire::on_input_ready(short revents)
{
    std::size_t held = input.size() - input_pos;
    if (held >= wire_input_capacity || rts_low) {
        if (revents & (POLLHUP | POLLERR | POLLRDHUP))
            hang_up();
        return;
    }
    if (input_pos > 0 && input_pos == input.size()) {
        input.clear();
        input_pos = 0;
    }
    char chunk[read_chunk];
    ssize_t n = read(in_fd, chunk, std::min(read_chunk, wire_input_capacity - held));
    if (n > 0) {
        input.append(chunk, static_cast<std::size_t>(n));
        update_input_events();
        note_state();
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        hang_up();
    }
}

void FdWire::write_some()
{
    ssize_t n = write(out_fd, output.data(), put_size);
    if (n > 0) {
        put_size -= static_cast<std::size_t>(n);
        std::memmove(output.data(), output.data() + n, put_size);
        note_state();
    }
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
        hang_up();
}

void FdWire::on_output_ready(short revents)
{
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        hang_up();
        return;
    }
    write_some();
    update_output_events();
}

bool FdWire::receive(std::uint8_t& byte)
{
    if (input_pos == input.size())
        return false;
    bool was_full = input.size() - input_pos >= wire_input_capacity;
    byte = static_cast<std::uint8_t>(input[input_pos++]);
    if (input_pos == input.size()) {
        input.clear();
        input_pos = 0;
        note_state();
    }
    if (was_full)
        update_input_events();
    return true;
}

bool FdWire::input_waiting() { return input_pos < input.size(); }

void FdWire::purge_input()
{
    input.clear();
    input_pos = 0;
    update_input_events();
    note_state();
}

bool FdWire::can_send() { return put_size < wire_output_capacity; }

void FdWire::send(std::uint8_t byte)
{
    if (hung_up || put_size == output.size())
        return;
    output[put_size++] = static_cast<char>(byte);
    if (put_size == 1 || put_size % write_chunk == 0)
        output_grew();
}

bool FdWire::send_past_put_area(std::uint8_t byte)
{
    std::size_t size = put_size;
    if (size >= wire_output_capacity)
        return false;
    if (!hung_up) {
        output[size++] = static_cast<char>(byte);
        put_size = size;
        if (size == 1 || size % write_chunk == 0)
            output_grew();
    }
    return true;
}

void FdWire::output_grew()
{
    if (put_size > 1) {
        // Each whole chunk goes out at once rather than at the next look at
        // the host, so that a busy door keeps the line full: a pty takes
        // only some kilobytes per write.
        write_some();
    }
    update_output_events();
    note_state();
}

bool FdWire::output_pending() { return put_size != 0; }

void FdWire::purge_output()
{
    put_size = 0;
    update_output_events();
    note_state();
}

void FdWire::flush()
{
    long long last_move_ms = host_now_ms();
    std::size_t held = put_size;
    while (put_size != 0 && !hung_up) {
        host_wait(flush_step_ms);
        if (put_size != held) {
            held = put_size;
            last_move_ms = host_now_ms();
        } else if (host_now_ms() - last_move_ms >= wire_stall_limit_ms) {
            return;
        }
    }
}

std::uint16_t FdWire::input_held() { return static_cast<std::uint16_t>(input.size() - input_pos); }

std::uint16_t FdWire::output_held() { return static_cast<std::uint16_t>(put_size); }

LentLine FdWire::lend_to_child()
{
    flush();
    unwatch();
    // The descriptor's flags are shared with the child, which expects
    // blocking reads and writes.
    set_nonblocking(in_fd, false);
    set_nonblocking(out_fd, false);
    LentLine line;
    line.in_fd = in_fd;
    line.out_fd = out_fd;
    return line;
}

void FdWire::take_back_from_child()
{
    // The child may have changed the terminal and the descriptor flags.
    set_nonblocking(in_fd);
    set_nonblocking(out_fd);
    make_raw(in_fd);
    watch();
}

void FdWire::restore_at_exit()
{
    // Pending output is written first, without entering the platform.
    long long start_ms = host_now_ms();
    while (put_size != 0 && !hung_up && host_now_ms() - start_ms < exit_flush_limit_ms) {
        pollfd fd {out_fd, POLLOUT, 0};
        if (poll(&fd, 1, flush_step_ms) > 0)
            write_some();
    }
    if (have_saved_termios) {
        termios settings = saved_termios;
        settings.c_cflag &= ~HUPCL;
        tcsetattr(in_fd, TCSANOW, &settings);
    }
}

std::unique_ptr<Wire> make_fd_wire(int in_fd, int out_fd, bool owned)
{
    return std::make_unique<FdWire>(in_fd, out_fd, owned);
}
