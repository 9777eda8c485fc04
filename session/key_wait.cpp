// Reading keys from either side: the polling loop where the kit checks
// carrier, refreshes the status line and the time limit, handles the
// sysop's function keys and gives time slices away; and the same checks for
// every step of work that waits for no key.
#include "platform/dos/dos.h"
#include "platform/dos/interrupts.h"
#include "platform/dos/key_sequences.h"
#include "platform/dos/keyboard.h"
#include "platform/host/host_wait.h"
#include "serial/serial_port.h"
#include "session/console.h"
#include "session/door_session.h"
#include "session/hooks.h"
#include "session/inactivity.h"
#include "session/status_line.h"

namespace {

constexpr std::uint8_t scan_f10 = 68;
constexpr std::uint8_t key_esc = 27;

EditKey edit_key_of(std::uint8_t scan)
{
    switch (scan) {
    case scan_left: return EditKey::left;
    case scan_right: return EditKey::right;
    case scan_home: return EditKey::home;
    case scan_end: return EditKey::end;
    case scan_delete: return EditKey::del;
    default: return EditKey::none;
    }
}

// One code from the local keyboard; F1..F10 go to the sysop-key handler,
// which decides what is delivered; the editing keys give 0 and set edit;
// other extended keys give 0.
std::uint8_t read_local_key(EditKey& edit)
{
    std::uint8_t code = crt_read_key();
    if (code != 0)
        return code;
    if (!crt_key_pressed())
        return 0;
    std::uint8_t scan = crt_read_key();
    if (scan < scan_f1 || scan > scan_f10) {
        edit = edit_key_of(scan);
        return 0;
    }
    std::uint8_t key = 0;
    handle_sysop_key(static_cast<std::uint8_t>(scan - scan_f1 + 1), key);
    return key;
}

// A key of the caller's for the next reads, after any held already.
void hold_remote_key(std::uint8_t key)
{
    InputState& in = door_session.input;
    if (in.held_remote_key == 0)
        in.held_remote_key = key;
    else
        in.next_held_remote_key = key;
}

// A byte of the caller's outside a sequence: a key, or an ESC that may
// begin one.
void take_remote_byte(std::uint8_t byte)
{
    InputState& in = door_session.input;
    if (byte != key_esc) {
        hold_remote_key(byte);
        return;
    }
    in.remote_in_sequence = true;
    key_sequence_begin(in.remote_sequence);
    in.remote_sequence_ms = host_now_ms();
}

// Reads what the caller sent until it makes a key: a character in
// held_remote_key, an editing key in held_remote_edit.  A cursor or
// function key sequence never becomes characters: the editing keys are
// kept, the others dropped.  ESC and a byte that starts no sequence are
// two keys; an ESC that nothing follows within the pause is the ESC key.
[[gnu::noinline]] void decode_remote_bytes()
{
    InputState& in = door_session.input;
    std::uint8_t byte = 0;
    while (in.held_remote_key == 0 && in.held_remote_edit == EditKey::none && char_waiting()) {
        receive_char(byte);
        if (!in.remote_in_sequence) {
            take_remote_byte(byte);
            continue;
        }
        std::uint8_t scan = 0;
        SequenceStep step = key_sequence_step(in.remote_sequence, byte, scan);
        in.remote_sequence_ms = host_now_ms();
        if (step == SequenceStep::more)
            continue;
        in.remote_in_sequence = false;
        if (step == SequenceStep::done) {
            in.held_remote_edit = edit_key_of(scan);
            continue;
        }
        if (step == SequenceStep::escape_key)
            hold_remote_key(key_esc);
        take_remote_byte(byte);
    }
    if (in.remote_in_sequence && host_now_ms() - in.remote_sequence_ms >= lone_escape_ms) {
        // The terminal never finished it: a lone ESC is the ESC key, the rest is dropped.
        if (in.remote_sequence.state == KeySequence::State::escape)
            hold_remote_key(key_esc);
        in.remote_in_sequence = false;
    }
}

// The held key, the one after it moving up.
std::uint8_t take_held_remote_key()
{
    InputState& in = door_session.input;
    std::uint8_t key = in.held_remote_key;
    in.held_remote_key = in.next_held_remote_key;
    in.next_held_remote_key = 0;
    return key;
}

std::uint8_t poll_remote_key(EditKey& edit)
{
    DoorSession& s = door_session;
    if (!carrier_present())
        carrier_lost();
    // A sequence begun may have become a lone ESC with no byte since.
    if (s.input.held_remote_key == 0 && s.input.held_remote_edit == EditKey::none &&
        (s.input.remote_in_sequence || char_waiting()))
        decode_remote_bytes();
    std::uint8_t key = take_held_remote_key();
    if (s.input.held_remote_edit != EditKey::none) {
        edit = s.input.held_remote_edit;
        s.input.held_remote_edit = EditKey::none;
    }
    if (key != 0 || edit != EditKey::none)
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

// Waits for a key from either side.  With edit, the editing keys end the
// wait too (0 is returned, and edit tells which); without, they are ignored.
std::uint8_t wait_for_key_or_edit(EditKey* edit)
{
    DoorSession& s = door_session;
    ++s.input.key_waits;
    s.input.idle_pass = 0;
    s.input.last_key_remote = false;
    IdleUntilDue idle_until_due;
    InactivityWatch inactivity = inactivity_watch_begin();
    std::uint8_t key = 0;
    EditKey edit_key = EditKey::none;
    do {
        edit_key = EditKey::none;
        if (!s.line.local_mode)
            key = poll_remote_key(edit_key);
        if (crt_key_pressed()) {
            EditKey local_edit = EditKey::none;
            std::uint8_t local_key = read_local_key(local_edit);
            if (local_key != 0 || local_edit != EditKey::none) {
                // The local key wins this pass; the caller's key waits for
                // the next read instead of being lost.
                if (key != 0) {
                    s.input.next_held_remote_key = s.input.held_remote_key;
                    s.input.held_remote_key = key;
                }
                if (edit_key != EditKey::none)
                    s.input.held_remote_edit = edit_key;
                key = local_key;
                edit_key = local_edit;
                s.input.last_key_remote = false;
            }
        }
        if (edit && edit_key != EditKey::none) {
            *edit = edit_key;
            return 0;
        }
        if (key == 0 && s.input.idle_pass % 100 == 99) {
            // A sequence begun ends (or is a lone ESC) within the pause:
            // the slice must not sleep past it.
            if (s.input.remote_in_sequence)
                dos_idle_brief();
            give_time_slice();
        }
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

} // namespace

std::uint8_t wait_for_key() { return wait_for_key_or_edit(nullptr); }

void check_session()
{
    DoorSession& s = door_session;
    // The look makes the wires, the chips and the drivers show the line as
    // it is, writes what is waiting for the caller and acts on signals.
    platform_poll();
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

InputKey read_key_or_edit()
{
    InputKey k;
    do
        k.key = wait_for_key_or_edit(&k.edit);
    while (k.key == 1 || k.key == 14);
    return k;
}

namespace {

// The caller's bytes decoded for key_waiting: no line input is reading, so
// an editing key is dropped here, and the keys after it are seen.
[[gnu::noinline]] bool remote_key_decoded()
{
    InputState& in = door_session.input;
    do {
        in.held_remote_edit = EditKey::none;
        decode_remote_bytes();
    } while (in.held_remote_edit != EditKey::none);
    return in.held_remote_key != 0;
}

} // namespace

bool key_waiting()
{
    // Called for every byte of a shown file: the usual case is one test and
    // the driver's look at its ring.  A lone ESC with nothing after it is
    // left for the next key read.
    if (!door_session.line.local_mode) {
        if (door_session.input.held_remote_key != 0)
            return true;
        if (char_waiting() && remote_key_decoded())
            return true;
    }
    return crt_key_pressed();
}
