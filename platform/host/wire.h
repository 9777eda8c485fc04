// A wire: the host byte stream behind one COM port.  The UART chip and the
// resident INT 14h driver move bytes through it; neither knows what is on
// the other end (a tty, an inherited socket or pty, standard input and
// output, a TCP connection, nothing, or an in-memory wire in tests).
//
// Host wires batch their I/O: they read up to 4 KB per read() into an input
// buffer when poll() reports data, and write pending output when poll()
// reports room (registered with host_watch, POLLOUT only while output is
// pending).  Both buffers are bounded: a full input buffer stops reading, so
// the peer's side fills up instead of bytes being lost; a full output buffer
// makes can_send false, which the chip shows as a busy transmitter.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>


struct stat;

// What a status call of a resident driver reports, in one look: the
// wire_* bits below.
using WireState = std::uint8_t;
constexpr WireState wire_input_waiting = 0x01;
constexpr WireState wire_can_send = 0x02;
constexpr WireState wire_output_pending = 0x04;
constexpr WireState wire_carrier = 0x08;
constexpr WireState wire_clear_to_send = 0x10;
constexpr WireState wire_state_not_kept = 0xFF;

// Bounds of a host wire's buffers.
constexpr std::uint16_t wire_input_capacity = 16384;
constexpr std::uint16_t wire_output_capacity = 32768;

// A protocol the door speaks on a line (telnet) that a child program must
// not see: while the child runs, the door relays its bytes through it, so
// that the child reads and writes the plain byte stream.
class LineProtocol {
public:
    virtual ~LineProtocol() = default;
    // Line to child: the plain bytes of what arrived, appended to `plain`;
    // the answers owed to the peer (to what arrived, and any still queued),
    // appended to `answers`.
    virtual void child_input(std::string_view arrived, std::string& plain, std::string& answers) = 0;
    // Child to line: what the child wrote, as the line carries it.
    virtual void child_output(std::string_view written, std::string& line) = 0;
};

// A line lent to a child program.
struct LentLine {
    // The host descriptors it reads and writes (most often one and the
    // same), set to block; -1: no line.
    int in_fd = -1;
    int out_fd = -1;
    // The protocol the child's bytes must pass through, or nullptr.
    LineProtocol* protocol = nullptr;
    // Plain bytes the protocol had already taken in: the child's first input.
    std::string arrived;
};

class Wire {
public:
    Wire() = default;
    // Not copied: a put area points into the wire's own buffer.
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;
    virtual ~Wire() = default;

    // Caller to door: takes the next byte that has arrived.
    virtual bool receive(std::uint8_t& byte) = 0;
    virtual bool input_waiting() = 0;
    virtual void purge_input() = 0;

    // Door to caller.  send appends to the output (dropped when the carrier
    // is gone); call it only while can_send.
    virtual bool can_send() = 0;
    virtual void send(std::uint8_t byte) = 0;
    // send when can_send: false, and nothing sent, when the wire is full.
    // A byte below the put area's limit is stored without a call; every
    // other byte, and every byte of a wire that opens no put area, takes
    // the wire's own way (send_past_put_area).
    bool send_if_room(std::uint8_t byte)
    {
        if (put_size < put_limit) [[likely]] {
            put_area[put_size++] = static_cast<char>(byte);
            return true;
        }
        return send_past_put_area(byte);
    }
    virtual bool output_pending() = 0;
    virtual void purge_output() = 0;
    // Waits (through host_wait) until the pending output is written, the
    // carrier is lost or the output stalls.
    virtual void flush() {}

    // Line settings from the UART's divisor latch and line control register,
    // and the modem control outputs.
    virtual void configure(std::uint16_t /*divisor*/, std::uint8_t /*lcr*/) {}
    virtual void set_dtr_rts(bool /*dtr*/, bool /*rts*/) {}

    // Modem status: carrier detect and clear-to-send.
    virtual bool carrier() = 0;
    virtual bool clear_to_send() { return true; }
    // All of the above at once.
    virtual WireState state()
    {
        return static_cast<WireState>((input_waiting() ? wire_input_waiting : 0) | (can_send() ? wire_can_send : 0) |
                                      (output_pending() ? wire_output_pending : 0) | (carrier() ? wire_carrier : 0) |
                                      (clear_to_send() ? wire_clear_to_send : 0));
    }
    // state(), read without a call from a wire that keeps it up to date:
    // the resident drivers' status call of every byte shown.
    WireState known_state() { return kept_state != wire_state_not_kept ? kept_state : state(); }
    // False for a port with nothing behind it (setting `none`, or a device
    // that could not be opened): the resident drivers refuse to open it.
    virtual bool available() { return true; }
    // Why the wire's setting could not be opened ("connection refused");
    // empty for a wire that opened.
    virtual std::string_view open_problem() { return {}; }

    // True when what the wire holds and shows changes only in host_wait
    // (host wires) or through these calls, so that a device may skip looking
    // at it between waits; false for the tests' in-memory wire, which the
    // test changes directly.
    virtual bool changes_only_in_host_wait() { return true; }

    // Buffer sizes and fill, for the FOSSIL information block.
    virtual std::uint16_t input_held() { return 0; }
    virtual std::uint16_t output_held() { return 0; }

    // A child program takes the line, after pending output is written; the
    // line's descriptors are no longer watched until it is taken back.
    virtual LentLine lend_to_child() { return {}; }
    virtual void take_back_from_child() {}
    // Program end: write what is still pending (bounded, without entering
    // the platform) and hand the host device back as it was found, except
    // that hang-up on close stays off.
    virtual void restore_at_exit() {}

protected:
    // send_if_room for a byte that does not fit the put area.
    virtual bool send_past_put_area(std::uint8_t byte)
    {
        if (!can_send())
            return false;
        send(byte);
        return true;
    }

    // state() as a wire that notes every change of it keeps it, or
    // wire_state_not_kept.
    WireState kept_state = wire_state_not_kept;
    // The put area of a wire that buffers its output: put_size bytes of
    // put_area are held, and send_if_room stores a byte there at once while
    // put_size is below put_limit.  A wire without one keeps the limit 0.
    char* put_area = nullptr;
    std::size_t put_size = 0;
    std::size_t put_limit = 0;
};

// The wires, by setting text: a device path, `fd:N`, `stdio`,
// `tcp:HOST:PORT` or `none`.  `fd:N,telnet`, `stdio,telnet` and
// `tcp:HOST:PORT,telnet` speak telnet on the stream (make_telnet_wire).
// Opening never fails: a device that cannot be opened gives a wire with no
// carrier that is not available, which says why (open_problem).
std::unique_ptr<Wire> open_wire(const std::string& setting);
// True when the host file behind a wire of this setting is `file`: standard
// input or output for `stdio`, descriptor N for `fd:N`, the device of a
// path; never for `tcp:HOST:PORT` and `none`.
bool wire_setting_names_file(const std::string& setting, const struct stat& file);
// Nothing behind the port; `problem` says why when a setting could not be opened.
std::unique_ptr<Wire> make_none_wire(std::string problem = {});
std::unique_ptr<Wire> open_tty_wire(const std::string& path);
// in_fd and out_fd may be the same descriptor; owned ones are closed with the wire.
std::unique_ptr<Wire> make_fd_wire(int in_fd, int out_fd, bool owned);
std::unique_ptr<Wire> open_tcp_wire(const std::string& host_port);
// A descriptor the BBS hands over (DOOR32.SYS): a terminal keeps its modem
// lines, anything else is a byte stream; the descriptor stays open at the end.
std::unique_ptr<Wire> adopt_descriptor_wire(int fd);

// Filters in front of a wire.  Telnet: FFh goes out as IAC IAC; commands,
// negotiations and subnegotiations from the caller are consumed (the door
// offers echo and suppress-go-ahead, accepts binary and window size), and
// CR NUL or CR LF arrives as one CR; a child program lent the line gets it
// through the filter, as its LineProtocol.  UTF-8: CP437 from the door goes
// out as UTF-8, UTF-8 from the caller arrives as CP437, and a character
// CP437 lacks or an invalid sequence arrives as utf8_unknown_byte; a child
// program lent the line passes it by.
constexpr std::uint8_t utf8_unknown_byte = '?';
std::unique_ptr<Wire> make_telnet_wire(std::unique_ptr<Wire> behind);
std::unique_ptr<Wire> make_utf8_wire(std::unique_ptr<Wire> behind);

// Waits of the resident drivers, through host_wait.  Room to send: true
// when a byte may be sent now (a wire without carrier always takes bytes,
// and drops them); false when the output made no progress for
// wire_stall_limit_ms.  Input: true when a byte is waiting, false when the
// carrier is lost first.
constexpr long long wire_stall_limit_ms = 3000;
// The status bit both drivers set for a time-out.
constexpr std::uint8_t wire_status_timeout = 0x80;
bool wire_wait_for_room(Wire& wire);
bool wire_wait_for_input(Wire& wire);

// The transmit-with-wait and receive-with-wait functions both resident
// drivers have (AH = 01h, AH = 02h).  Transmit: AL = byte; AX = the
// driver's status afterwards, AH bit 7 when the byte was dropped because
// the output stalled.  Receive: AL = byte, AH = 0; AH = 80h when the
// carrier is lost while waiting.
// The waiting part of transmit, for a wire that was full: true when it
// took the byte in the end.
bool wire_send_after_wait(Wire& wire, std::uint8_t byte);
// The line status byte (AH) both drivers report, as the UART's line status
// register shows it: 01h data ready, 20h room to send (THRE), 40h nothing
// left to send (TSRE).
constexpr std::uint8_t wire_line_status(WireState now)
{
    constexpr std::uint8_t data_ready = 0x01, room_to_send = 0x20, nothing_to_send = 0x40;
    std::uint8_t line = 0;
    if (now & wire_input_waiting)
        line |= data_ready;
    if (now & wire_can_send)
        line |= room_to_send;
    if (!(now & wire_output_pending))
        line |= nothing_to_send;
    return line;
}
// A driver's status word for every wire state, from its modem status byte
// (AL) of a state: a table to look the word up in, with a row for every
// value a WireState can hold, so that a state needs no mask to index it.
constexpr std::size_t wire_state_count = 256;
template <class ModemStatus>
constexpr std::array<std::uint16_t, wire_state_count> wire_status_table(ModemStatus modem_status)
{
    std::array<std::uint16_t, wire_state_count> table {};
    for (unsigned now = 0; now < wire_state_count; ++now) {
        auto state = static_cast<WireState>(now);
        table[now] = static_cast<std::uint16_t>(wire_line_status(state) << 8 | modem_status(state));
    }
    return table;
}
