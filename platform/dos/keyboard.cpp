// The BIOS keyboard: a buffer of key words (scan code << 8 | character),
// filled by a decoder that turns what a host terminal sends into BIOS keys,
// and INT 16h.
#include "platform/dos/keyboard.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <deque>

#include "platform/host/cp437.h"
#include "platform/host/host_wait.h"
#include "platform/dos/interrupts.h"

namespace {

// BIOS scan codes of the extended keys.
constexpr std::uint8_t scan_f1 = 59;
constexpr std::uint8_t scan_f6 = 64;
constexpr std::uint8_t scan_home = 71;
constexpr std::uint8_t scan_up = 72;
constexpr std::uint8_t scan_page_up = 73;
constexpr std::uint8_t scan_left = 75;
constexpr std::uint8_t scan_right = 77;
constexpr std::uint8_t scan_end = 79;
constexpr std::uint8_t scan_down = 80;
constexpr std::uint8_t scan_page_down = 81;
constexpr std::uint8_t scan_insert = 82;
constexpr std::uint8_t scan_delete = 83;

constexpr std::uint8_t esc = 0x1B;
// An ESC not followed by the rest of a sequence within this time is the ESC key.
constexpr long long lone_escape_ms = 50;
// The BIOS buffer holds 15 keys; ours holds enough for a pasted line.
constexpr std::size_t buffer_keys = 256;
constexpr std::size_t csi_max = 16;
constexpr int no_key_wait_ms = 100;
constexpr std::uint16_t zero_flag = 0x0040;

enum class Decode { text, escape, csi, ss3, linux_function, utf8 };

struct Keyboard {
    std::deque<std::uint16_t> buffer;
    int saved_scan = -1; // second half of an extended key read by crt_read_key
    Decode state = Decode::text;
    long long escape_ms = 0;
    std::array<char, csi_max> csi {};
    std::size_t csi_length = 0;
    bool csi_unknown = false;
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

// Home, Ins, Del, End, PgUp, PgDn and F1..F10 as VT220 "ESC [ n ~".
void decode_tilde(int n)
{
    switch (n) {
    case 1: case 7: push_extended(scan_home); break;
    case 2: push_extended(scan_insert); break;
    case 3: push_extended(scan_delete); break;
    case 4: case 8: push_extended(scan_end); break;
    case 5: push_extended(scan_page_up); break;
    case 6: push_extended(scan_page_down); break;
    case 11: case 12: case 13: case 14: case 15:
        push_extended(static_cast<std::uint8_t>(scan_f1 + n - 11));
        break;
    case 17: case 18: case 19: case 20: case 21:
        push_extended(static_cast<std::uint8_t>(scan_f6 + n - 17));
        break;
    default: break; // unknown: dropped
    }
}

// Cursor keys, Home/End and F1..F4 by their final letter (after ESC [ or ESC O).
void decode_letter(char final)
{
    switch (final) {
    case 'A': push_extended(scan_up); break;
    case 'B': push_extended(scan_down); break;
    case 'C': push_extended(scan_right); break;
    case 'D': push_extended(scan_left); break;
    case 'H': push_extended(scan_home); break;
    case 'F': push_extended(scan_end); break;
    case 'P': case 'Q': case 'R': case 'S':
        push_extended(static_cast<std::uint8_t>(scan_f1 + (final - 'P')));
        break;
    default: break; // unknown: dropped
    }
}

// A whole "ESC [ parameters final"; modifiers after ";" are ignored.
void decode_csi(char final)
{
    int first = 0;
    bool has_number = false;
    std::size_t i = 0;
    for (; i < kb.csi_length && kb.csi[i] >= '0' && kb.csi[i] <= '9'; ++i) {
        if (first < 1000) // larger numbers name no key anyway
            first = first * 10 + (kb.csi[i] - '0');
        has_number = true;
    }
    for (std::size_t j = i; j < kb.csi_length; ++j)
        if (kb.csi[j] != ';' && (kb.csi[j] < '0' || kb.csi[j] > '9'))
            return; // private parameters: not a key
    if (kb.csi_unknown)
        return;
    if (final == '~') {
        if (has_number)
            decode_tilde(first);
    } else if (!has_number || first == 1) {
        decode_letter(final);
    }
}

void decode_utf8_end()
{
    char32_t u = kb.code_point;
    int c = cp437_high_from_unicode(u);
    if (c >= 0)
        push_char(static_cast<std::uint8_t>(c));
}

void decode_text(std::uint8_t b)
{
    if (b == esc) {
        kb.state = Decode::escape;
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
    case Decode::escape:
        if (b == '[') {
            kb.state = Decode::csi;
            kb.csi_length = 0;
            kb.csi_unknown = false;
        } else if (b == 'O') {
            kb.state = Decode::ss3;
        } else {
            // ESC then an ordinary byte: the ESC key, then that byte.
            push_char(esc);
            kb.state = Decode::text;
            decode_text(b);
        }
        return;
    case Decode::ss3:
        kb.state = Decode::text;
        decode_letter(static_cast<char>(b));
        return;
    case Decode::linux_function:
        kb.state = Decode::text;
        if (b >= 'A' && b <= 'E')
            push_extended(static_cast<std::uint8_t>(scan_f1 + (b - 'A')));
        return;
    case Decode::csi:
        if (b == '[' && kb.csi_length == 0 && !kb.csi_unknown) {
            kb.state = Decode::linux_function; // Linux console F1..F5: ESC [ [ A..E
        } else if (b >= 0x30 && b <= 0x3F) {
            if (kb.csi_length < csi_max)
                kb.csi[kb.csi_length++] = static_cast<char>(b);
            else
                kb.csi_unknown = true;
        } else if (b >= 0x20 && b <= 0x2F) {
            kb.csi_unknown = true; // intermediate bytes: no key has them
        } else if (b >= 0x40 && b <= 0x7E) {
            kb.state = Decode::text;
            decode_csi(static_cast<char>(b));
        } else {
            // Not part of a sequence: the broken sequence is dropped.
            kb.state = Decode::text;
            decode_text(b);
        }
        return;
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

bool in_sequence()
{
    return kb.state == Decode::escape || kb.state == Decode::csi || kb.state == Decode::ss3 ||
           kb.state == Decode::linux_function;
}

// A sequence the terminal never finished: a lone ESC is the ESC key, the
// rest is dropped.
void end_stale_sequence()
{
    if (!in_sequence() || host_now_ms() - kb.escape_ms < lone_escape_ms)
        return;
    if (kb.state == Decode::escape)
        push_char(esc);
    kb.state = Decode::text;
}

// When a pending sequence goes stale: the host waits end by then.
long long stale_sequence_due_ms() { return in_sequence() ? kb.escape_ms + lone_escape_ms : -1; }

bool key_ready()
{
    end_stale_sequence();
    return !kb.buffer.empty();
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
        host_poll();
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
    if (kb.saved_scan >= 0)
        return true;
    host_poll();
    return key_ready();
}

std::uint8_t crt_read_key()
{
    if (kb.saved_scan >= 0) {
        auto scan = static_cast<std::uint8_t>(kb.saved_scan);
        kb.saved_scan = -1;
        return scan;
    }
    std::uint16_t word = wait_key_word();
    if ((word & 0xFF) == 0)
        kb.saved_scan = word >> 8;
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

void keyboard_install()
{
    kb = Keyboard{};
    set_vector(0x16, keyboard_interrupt);
    host_due(stale_sequence_due_ms);
    host_after_wait(end_stale_sequence);
}
