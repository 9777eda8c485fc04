// The BIOS keyboard: a buffer of key words (scan code << 8 | character),
// filled by a decoder that turns what a host terminal sends into BIOS keys,
// and INT 16h.
#include "platform/dos/keyboard.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <deque>

#include "platform/dos/interrupts.h"
#include "platform/dos/key_sequences.h"
#include "platform/host/cp437.h"
#include "platform/host/host_wait.h"

namespace {

constexpr std::uint8_t esc = 0x1B;
// The BIOS buffer holds 15 keys; ours holds enough for a pasted line.
constexpr std::size_t buffer_keys = 256;
constexpr int no_key_wait_ms = 100;
constexpr std::uint16_t zero_flag = 0x0040;

enum class Decode { text, sequence, utf8 };

struct Keyboard {
    std::deque<std::uint16_t> buffer;
    // False only when the buffer is empty, no sequence is pending and no
    // scan code is saved; set by every feed, cleared by a look that finds
    // nothing.
    bool keys_may_wait = false;
    int saved_scan = -1; // second half of an extended key read by crt_read_key
    Decode state = Decode::text;
    long long escape_ms = 0;
    KeySequence sequence;
    char32_t code_point = 0;
    int utf8_needed = 0;
};

Keyboard kb;
int watch_id = -1;
int watch_fd = -1;

void push_word(std::uint16_t word)
{
    if (kb.buffer.size() < buffer_keys)
        kb.buffer.push_back(word);
}

void push_char(std::uint8_t c) { push_word(c); }
void push_extended(std::uint8_t scan) { push_word(static_cast<std::uint16_t>(scan << 8)); }

void decode_utf8_end()
{
    // A character code page 437 lacks is typed as "?", as from a caller.
    int c = cp437_high_from_unicode(kb.code_point);
    push_char(c >= 0 ? static_cast<std::uint8_t>(c) : '?');
}

void decode_text(std::uint8_t b)
{
    if (b == esc) {
        kb.state = Decode::sequence;
        key_sequence_begin(kb.sequence);
        kb.escape_ms = host_now_ms();
    } else if (b == 0x7F) {
        push_char(8);
    } else if (b == 0) {
        // NUL would read as an extended key: dropped.
    } else if (b < 0x80) {
        push_char(b);
    } else if (b >= 0xC2 && b <= 0xF4) {
        kb.utf8_needed = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        kb.code_point = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
        kb.state = Decode::utf8;
    }
    // Other bytes (stray continuation bytes, invalid leads) are dropped.
}

void decode_byte(std::uint8_t b)
{
    switch (kb.state) {
    case Decode::text:
        decode_text(b);
        return;
    case Decode::sequence: {
        std::uint8_t scan = 0;
        SequenceStep step = key_sequence_step(kb.sequence, b, scan);
        if (step == SequenceStep::more)
            return;
        kb.state = Decode::text;
        if (step == SequenceStep::done) {
            if (scan != 0)
                push_extended(scan);
            return; // a sequence that names no key is dropped
        }
        // ESC then an ordinary byte: the ESC key, then that byte.
        if (step == SequenceStep::escape_key)
            push_char(esc);
        decode_text(b);
        return;
    }
    case Decode::utf8:
        if ((b & 0xC0) != 0x80) {
            kb.state = Decode::text;
            decode_text(b);
            return;
        }
        kb.code_point = (kb.code_point << 6) | (b & 0x3F);
        if (--kb.utf8_needed == 0) {
            kb.state = Decode::text;
            decode_utf8_end();
        }
        return;
    }
}

bool in_sequence() { return kb.state == Decode::sequence; }

// A sequence the terminal never finished: a lone ESC is the ESC key, the
// rest is dropped.
void end_stale_sequence()
{
    if (!in_sequence() || host_now_ms() - kb.escape_ms < lone_escape_ms)
        return;
    if (kb.sequence.state == KeySequence::State::escape)
        push_char(esc);
    kb.state = Decode::text;
}

// When a pending sequence goes stale: the host waits end by then.
long long stale_sequence_due_ms() { return in_sequence() ? kb.escape_ms + lone_escape_ms : -1; }

bool key_ready()
{
    end_stale_sequence();
    if (!kb.buffer.empty())
        return true;
    kb.keys_may_wait = in_sequence() || kb.saved_scan >= 0;
    return false;
}

// Waits in the host until a key word is buffered.
std::uint16_t wait_key_word()
{
    while (!key_ready())
        host_wait(no_key_wait_ms);
    std::uint16_t word = kb.buffer.front();
    kb.buffer.pop_front();
    return word;
}

void read_terminal(short revents)
{
    std::array<char, 512> bytes {};
    ssize_t n = ::read(watch_fd, bytes.data(), bytes.size());
    if (n > 0) {
        keyboard_feed(std::string_view(bytes.data(), static_cast<std::size_t>(n)));
        return;
    }
    bool transient = n < 0 && (errno == EINTR || errno == EAGAIN);
    if (!transient || (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        keyboard_attach(-1); // the terminal is gone: no more keys
}

// INT 16h, the keyboard BIOS.
void keyboard_interrupt(Registers& r)
{
    switch (r.ah()) {
    case 0x00: // read key: AH scan code, AL character
    case 0x10:
        r.ax = wait_key_word();
        break;
    case 0x01: // key waiting? ZF clear and AX the key, ZF set when none
    case 0x11:
        platform_poll();
        if (key_ready()) {
            r.ax = kb.buffer.front();
            r.flags &= static_cast<std::uint16_t>(~zero_flag);
        } else {
            r.flags |= zero_flag;
        }
        break;
    case 0x02: // shift flags: none held
        r.set_al(0);
        break;
    default:
        break;
    }
}

} // namespace

bool crt_key_pressed()
{
    if (kb.keys_may_wait && kb.saved_scan >= 0)
        return true;
    // Keys come only with a feed, which a look at the host makes: until
    // one, a key test of every byte shown is the look and the flag twice.
    platform_poll();
    return kb.keys_may_wait && key_ready();
}

std::uint8_t crt_read_key()
{
    if (kb.saved_scan >= 0) {
        auto scan = static_cast<std::uint8_t>(kb.saved_scan);
        kb.saved_scan = -1;
        return scan;
    }
    std::uint16_t word = wait_key_word();
    if ((word & 0xFF) == 0) {
        kb.saved_scan = word >> 8;
        kb.keys_may_wait = true;
    }
    return static_cast<std::uint8_t>(word & 0xFF);
}

std::uint8_t crt_take_extended_key(std::uint8_t first_scan, std::uint8_t last_scan)
{
    for (auto it = kb.buffer.begin(); it != kb.buffer.end(); ++it) {
        auto scan = static_cast<std::uint8_t>(*it >> 8);
        if ((*it & 0xFF) == 0 && scan >= first_scan && scan <= last_scan) {
            kb.buffer.erase(it);
            return scan;
        }
    }
    return 0;
}

void keyboard_feed(std::string_view host_bytes)
{
    kb.keys_may_wait = true;
    for (char c : host_bytes)
        decode_byte(static_cast<std::uint8_t>(c));
    if (!host_bytes.empty() && in_sequence())
        kb.escape_ms = host_now_ms(); // the sequence may go on in the next read
}

void keyboard_attach(int fd)
{
    if (watch_id >= 0)
        host_unwatch(watch_id);
    watch_id = -1;
    watch_fd = fd;
    if (fd >= 0)
        watch_id = host_watch(fd, POLLIN, read_terminal);
}

bool keyboard_keys_may_come() { return watch_fd >= 0 || kb.saved_scan >= 0 || key_ready(); }

void keyboard_install()
{
    kb = Keyboard{};
    set_vector(0x16, keyboard_interrupt);
    host_due(stale_sequence_due_ms);
    host_after_wait(end_stale_sequence);
}
