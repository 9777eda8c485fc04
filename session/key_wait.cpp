// Reading keys from either side: the polling loop where the kit checks
// carrier, refreshes the status line and the time limit, handles the
// sysop's function keys and gives time slices away; and the same checks for
// every step of work that waits for no key.
#include "platform/dos/dos.h"
#include "platform/host/host_wait.h"
#include "platform/dos/keyboard.h"
#include "serial/serial_port.h"
#include "session/console.h"
#include "session/door_session.h"
#include "session/hooks.h"
#include "session/inactivity.h"
#include "session/status_line.h"

namespace {

constexpr std::uint8_t scan_f1 = 59;
constexpr std::uint8_t scan_f10 = 68;

// One code from the local keyboard; F1..F10 go to the sysop-key handler,
// which decides what is delivered; other extended keys give 0.
std::uint8_t read_local_key()
{
    std::uint8_t code = crt_read_key();
    if (code != 0)
        return code;
    if (!crt_key_pressed())
        return 0;
    std::uint8_t scan = crt_read_key();
    if (scan < scan_f1 || scan > scan_f10)
        return 0;
    std::uint8_t key = 0;
    handle_sysop_key(static_cast<std::uint8_t>(scan - scan_f1 + 1), key);
    return key;
}

std::uint8_t poll_remote_key()
{
    DoorSession& s = door_session;
    if (!carrier_present())
        carrier_lost();
    std::uint8_t key = 0;
    if (s.input.held_remote_key != 0) {
        key = s.input.held_remote_key;
        s.input.held_remote_key = 0;
    } else if (char_waiting()) {
        receive_char(key);
    }
    if (key != 0)
        s.input.last_key_remote = true;
    return key;
}

// The time slices of a key wait may block until the kit's next work is
// due: the clock's next second while the status line shows it (the time
// limit falls on a second too), else the time limit.  Whatever ends the
// wait, slices given later block briefly again.
struct IdleUntilDue {
    IdleUntilDue() = default;
    IdleUntilDue(const IdleUntilDue&) = delete;
    IdleUntilDue& operator=(const IdleUntilDue&) = delete;
    ~IdleUntilDue() { dos_idle_brief(); }
};

// The sooner of two steps due in that many seconds (-1: none due).
std::int32_t sooner_due_s(std::int32_t a, std::int32_t b)
{
    if (a < 0)
        return b;
    return b < 0 || a < b ? a : b;
}

} // namespace

std::uint8_t wait_for_key()
{
    DoorSession& s = door_session;
    ++s.input.key_waits;
    s.input.idle_pass = 0;
    s.input.last_key_remote = false;
    IdleUntilDue idle_until_due;
    InactivityWatch inactivity = inactivity_watch_begin();
    std::uint8_t key = 0;
    do {
        if (!s.line.local_mode)
            key = poll_remote_key();
        if (crt_key_pressed()) {
            std::uint8_t local_key = read_local_key();
            if (local_key != 0) {
                // The local key wins this pass; the caller's byte waits for
                // the next read instead of being lost.
                if (key != 0)
                    s.input.held_remote_key = key;
                key = local_key;
                s.input.last_key_remote = false;
            }
        }
        if (key == 0 && s.input.idle_pass % 100 == 99)
            give_time_slice();
        s.input.idle_pass = static_cast<std::int16_t>(static_cast<std::uint16_t>(s.input.idle_pass) + 1);
        if (s.settings.status_line_enabled) {
            if (s.input.idle_pass == 1) {
                refresh_status_line();
                if (key == 0)
                    check_inactivity(inactivity);
                dos_idle_until_second(1);
            }
            if (s.input.idle_pass > 1000)
                s.input.idle_pass = 0;
        } else if (s.input.idle_pass % 1000 == 1) {
            // Without a status line the time limit still ends the session.
            check_time_limit();
            if (key == 0)
                check_inactivity(inactivity);
            dos_idle_until_second(sooner_due_s(seconds_until_time_limit(), seconds_until_inactivity_step(inactivity)));
        }
    } while (key == 0);
    return key;
}

void check_session()
{
    DoorSession& s = door_session;
    // The look makes the wires, the chips and the drivers show the line as
    // it is, writes what is waiting for the caller and acts on signals.
    host_poll();
    if (s.input.session_checked_at == host_wait_count())
        return;
    s.input.session_checked_at = host_wait_count();
    if (!s.line.local_mode && !carrier_present())
        carrier_lost();
    while (std::uint8_t scan = crt_take_extended_key(scan_f1, scan_f10)) {
        // No key read is waiting for what a chat hands back.
        std::uint8_t ignored = 0;
        handle_sysop_key(static_cast<std::uint8_t>(scan - scan_f1 + 1), ignored);
    }
    check_time_limit();
}

std::uint8_t read_key()
{
    std::uint8_t key;
    do
        key = wait_for_key();
    while (key == 1 || key == 14);
    return key;
}

bool key_waiting()
{
    if (!door_session.line.local_mode && (door_session.input.held_remote_key != 0 || char_waiting()))
        return true;
    return crt_key_pressed();
}
