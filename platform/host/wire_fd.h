// A wire on host descriptors (a socket, a pty, a tty, standard input and
// output): the batched, bounded buffering of every host wire.
#pragma once

#include <termios.h>

#include <array>
#include <string>

#include "platform/host/wire.h"

class FdWire : public Wire {
public:
    FdWire(int in_fd, int out_fd, bool owned);
    ~FdWire() override;

    bool receive(std::uint8_t& byte) override;
    bool input_waiting() override;
    void purge_input() override;
    bool can_send() override;
    void send(std::uint8_t byte) override;
    bool output_pending() override;
    // RTS low: nothing more is read from the descriptor, the peer's bytes
    // wait in the host's buffer (hardware flow control on any descriptor).
    void set_dtr_rts(bool dtr, bool rts) override;
    void purge_output() override;
    void flush() override;
    // The peer has not closed its side.
    bool carrier() override { return !hung_up; }
    WireState state() override { return kept_state != wire_state_not_kept ? kept_state : Wire::state(); }
    // False when the descriptor was not open to begin with.
    bool available() override { return usable; }
    std::uint16_t input_held() override;
    std::uint16_t output_held() override;
    LentLine lend_to_child() override;
    void take_back_from_child() override;
    void restore_at_exit() override;

protected:
    // The peer closed, or the descriptor failed: no carrier from now on.
    void hang_up();
    // Raw mode on a terminal descriptor, hang-up on close off; the settings
    // found are kept for restore_at_exit.
    void make_raw(int fd);
    bool send_past_put_area(std::uint8_t byte) override;
    // kept_state and put_limit from the buffers and the carrier, after
    // they changed (a chunk of input, the input used up, the output's first
    // byte and each whole chunk, each write, a hang-up).  The state is not
    // kept for a terminal with modem lines that has not hung up:
    // carrier() and clear_to_send() read them.
    void note_state();

    int in_fd;
    int out_fd;
    bool hung_up = false;
    bool rts_low = false;
    // A terminal with modem lines: carrier and clear-to-send come from them.
    bool has_modem_lines = false;
    bool have_saved_termios = false;
    termios saved_termios {};

private:
    void on_input_ready(short revents);
    void on_output_ready(short revents);
    void write_some();
    // The output's first byte, or another whole chunk of it.
    [[gnu::noinline]] void output_grew();
    void watch();
    void unwatch();
    void update_input_events();
    void update_output_events();

    bool owned;
    bool usable = true;
    std::string input;
    std::size_t input_pos = 0;
    // The output: the put area, put_size bytes not yet written, oldest
    // first.  Senders stop at wire_output_capacity (can_send); the few
    // bytes more that a filter in front may add for one byte (a UTF-8
    // sequence, a doubled IAC) still fit.  put_limit is 0 for the first
    // byte (and for any after a hang-up, which empties the output), and
    // stops short of a byte that completes a chunk and of capacity, so
    // that the usual byte makes one test and no call.
    std::array<char, wire_output_capacity + 8> output;
    int input_watch = -1;
    int output_watch = -1;
};
