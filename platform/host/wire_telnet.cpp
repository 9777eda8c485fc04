// Telnet on a socket wire.  Door to caller: FFh goes out as IAC IAC.
// Caller to door: IAC IAC arrives as FFh, commands and subnegotiations are
// consumed, CR NUL and CR LF arrive as one CR.  Option negotiation follows
// the rules that keep both sides from looping (an answer only when a state
// changes): the door offers to echo and to suppress go-ahead, so that the
// caller's client sends each key at once and shows nothing itself; binary
// mode is accepted both ways, the window size is accepted and ignored, and
// every other option is refused.
//
// While a child program (a transfer program) has the line, the door relays
// its bytes through this same filter, so that its state carries on: the
// child sees the plain byte stream.  FFh is doubled toward the caller and
// IAC IAC undone toward the child as always, negotiations are answered,
// and CR is handled as binary mode requires: as it is in a direction that
// is binary, else CR NUL toward the child is CR (CR LF stays CR LF) and a
// CR from the child goes out as CR NUL.
#include <array>
#include <string>
#include <string_view>

#include "platform/host/wire_filter.h"

namespace {

constexpr std::uint8_t iac = 255;
constexpr std::uint8_t dont = 254;
constexpr std::uint8_t do_ = 253;
constexpr std::uint8_t wont = 252;
constexpr std::uint8_t will = 251;
constexpr std::uint8_t sb = 250;
constexpr std::uint8_t se = 240;

constexpr std::uint8_t option_binary = 0;
constexpr std::uint8_t option_echo = 1;
constexpr std::uint8_t option_sga = 3;
constexpr std::uint8_t option_naws = 31;

constexpr std::uint8_t cr = 13;
constexpr std::uint8_t lf = 10;

// Answers waiting for room on the wire: a client that floods negotiations
// while the line is full loses the excess answers, not memory.
constexpr std::size_t reply_limit = 256;
// A subnegotiation longer than this is given up (nothing of it is kept);
// what follows is data again, so a client that never ends one cannot leave
// the door deaf.
constexpr std::size_t subnegotiation_limit = 4096;

bool door_offers(std::uint8_t option) { return option == option_echo || option == option_sga || option == option_binary; }
bool door_accepts(std::uint8_t option) { return option == option_binary || option == option_sga || option == option_naws; }

// One side of an option: in effect, or asked for and not yet answered.
struct OptionState {
    bool on = false;
    bool asked = false;
};

class TelnetWire : public FilterWire, public LineProtocol {
public:
    explicit TelnetWire(std::unique_ptr<Wire> behind) : FilterWire(std::move(behind))
    {
        for (std::uint8_t option : {option_echo, option_sga, option_binary})
            ask(door_side[option], will, option);
        for (std::uint8_t option : {option_binary, option_sga})
            ask(caller_side[option], do_, option);
        send_replies();
    }

    bool receive(std::uint8_t& byte) override
    {
        if (!decode_waiting())
            return false;
        byte = ready_byte;
        has_ready = false;
        return true;
    }
    bool input_waiting() override { return decode_waiting(); }
    void purge_input() override
    {
        inner->purge_input();
        has_ready = false;
        state = State::data;
    }
    bool can_send() override
    {
        send_replies();
        return replies.empty() && inner->can_send();
    }
    void send(std::uint8_t byte) override
    {
        inner->send(byte);
        if (byte == iac)
            inner->send(iac);
    }
    bool output_pending() override { return !replies.empty() || inner->output_pending(); }
    void purge_output() override
    {
        replies.clear();
        inner->purge_output();
    }
    void flush() override
    {
        send_replies();
        inner->flush();
    }
    std::uint16_t input_held() override { return static_cast<std::uint16_t>(inner->input_held() + (has_ready ? 1 : 0)); }
    void restore_at_exit() override
    {
        send_replies();
        inner->restore_at_exit();
    }

    // What the line had brought in is decoded at once, for the child,
    // ahead of what the relay reads next, so that the decoder stays in step.
    LentLine lend_to_child() override
    {
        send_replies();
        LentLine line = inner->lend_to_child();
        if (line.in_fd < 0)
            return line;
        relaying = true;
        line.protocol = this;
        if (has_ready)
            line.arrived += static_cast<char>(ready_byte);
        has_ready = false;
        std::uint8_t byte = 0;
        while (inner->receive(byte))
            if (decode(byte))
                line.arrived += static_cast<char>(ready_byte);
        return line;
    }
    void take_back_from_child() override
    {
        relaying = false;
        inner->take_back_from_child();
    }

    void child_input(std::string_view arrived, std::string& plain, std::string& answers) override
    {
        for (char c : arrived)
            if (decode(static_cast<std::uint8_t>(c)))
                plain += static_cast<char>(ready_byte);
        answers += replies;
        replies.clear();
    }
    void child_output(std::string_view written, std::string& line) override
    {
        bool binary = door_side[option_binary].on;
        for (char c : written) {
            line += c;
            if (static_cast<std::uint8_t>(c) == iac)
                line += c;
            else if (c == cr && !binary)
                line += '\0';
        }
    }

private:
    // after_cr: a key's CR, whose NUL or LF is dropped; after_stream_cr: a
    // CR in a child's stream that is not binary, whose NUL is dropped.
    enum class State { data, after_cr, after_stream_cr, command, option, subnegotiation, subnegotiation_iac };

    // Decodes arriving bytes until one data byte is ready or the wire is empty.
    bool decode_waiting()
    {
        std::uint8_t byte = 0;
        while (!has_ready && inner->receive(byte))
            has_ready = decode(byte);
        send_replies();
        return has_ready;
    }

    // One byte from the caller; true when it gives ready_byte.
    bool decode(std::uint8_t byte)
    {
        switch (state) {
        case State::data:
            if (byte == iac) {
                state = State::command;
                return false;
            }
            if (byte == cr && !relaying)
                state = State::after_cr;
            else if (byte == cr && !caller_side[option_binary].on)
                state = State::after_stream_cr;
            ready_byte = byte;
            return true;
        case State::after_cr:
            state = State::data;
            return byte == 0 || byte == lf ? false : decode(byte);
        case State::after_stream_cr:
            state = State::data;
            return byte == 0 ? false : decode(byte);
        case State::command:
            state = State::data;
            if (byte == iac) {
                ready_byte = iac;
                return true;
            }
            if (byte >= will && byte <= dont) {
                verb = byte;
                state = State::option;
            } else if (byte == sb) {
                subnegotiation_length = 0;
                state = State::subnegotiation;
            }
            return false; // any other command (NOP, GA, AYT, a stray SE ...) is consumed
        case State::option:
            state = State::data;
            negotiate(verb, byte);
            return false;
        case State::subnegotiation:
            if (byte == iac)
                state = State::subnegotiation_iac;
            else if (++subnegotiation_length > subnegotiation_limit)
                state = State::data;
            return false;
        case State::subnegotiation_iac:
            if (byte == se) {
                state = State::data;
                return false;
            }
            if (byte == iac) {
                state = State::subnegotiation;
                return false;
            }
            // IAC and a command inside a subnegotiation: the client ended it
            // without SE; the command counts.
            state = State::command;
            return decode(byte);
        }
        return false;
    }

    void negotiate(std::uint8_t request, std::uint8_t option)
    {
        switch (request) {
        case do_: agree(door_side[option], door_offers(option), will, wont, option); break;
        case dont: refuse(door_side[option], wont, option); break;
        case will: agree(caller_side[option], door_accepts(option), do_, dont, option); break;
        case wont: refuse(caller_side[option], dont, option); break;
        }
    }

    // The other side asks for the option to be on.
    void agree(OptionState& side, bool wanted, std::uint8_t yes, std::uint8_t no, std::uint8_t option)
    {
        if (!wanted) {
            reply(no, option);
            return;
        }
        if (side.on)
            return;
        side.on = true;
        if (side.asked)
            side.asked = false; // the answer to the door's own offer
        else
            reply(yes, option);
    }

    // The other side asks for the option to be off, or refuses the door's offer.
    void refuse(OptionState& side, std::uint8_t no, std::uint8_t option)
    {
        if (side.asked) {
            side.asked = false;
            return;
        }
        if (!side.on)
            return;
        side.on = false;
        reply(no, option);
    }

    void ask(OptionState& side, std::uint8_t request, std::uint8_t option)
    {
        side.asked = true;
        reply(request, option);
    }

    void reply(std::uint8_t request, std::uint8_t option)
    {
        if (replies.size() + 3 > reply_limit)
            return;
        replies += static_cast<char>(iac);
        replies += static_cast<char>(request);
        replies += static_cast<char>(option);
    }

    void send_replies()
    {
        std::size_t sent = 0;
        while (sent < replies.size() && inner->can_send())
            inner->send(static_cast<std::uint8_t>(replies[sent++]));
        replies.erase(0, sent);
    }

    State state = State::data;
    bool relaying = false; // a child program has the line
    std::uint8_t verb = 0;
    std::size_t subnegotiation_length = 0;
    bool has_ready = false;
    std::uint8_t ready_byte = 0;
    std::array<OptionState, 256> door_side {};
    std::array<OptionState, 256> caller_side {};
    std::string replies;
};

} // namespace

std::unique_ptr<Wire> make_telnet_wire(std::unique_ptr<Wire> behind) { return std::make_unique<TelnetWire>(std::move(behind)); }
