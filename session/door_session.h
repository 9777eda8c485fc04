// The door kit's session record, in parts by who writes them: start-up
// fills in the caller, the line and the settings; the session keeps the
// local screen, the open line, the time budget, the status line, the input
// and the log up to date while the caller is on (start-up and the door
// program reach those parts through the calls at the end of this file).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dos/key_sequences.h"
#include "platform/host/text.h"

// The caller and the BBS, from the drop file, the control file, the local
// logon or a plug-in's out.inf (startup/).
struct CallerInfo {
    BoundedText<30> first_name;
    BoundedText<30> last_name;  // the rest of the name, its words run together unless given apart
    Text full_name;             // the whole name as given, in upper case, outer spaces removed
    BoundedText<31> sysop_first_name;
    BoundedText<31> sysop_last_name;
    BoundedText<71> bbs_name;
    std::int16_t security_level = 0;
    std::int16_t minutes_allowed = 0;
    std::uint8_t graphics_mode = 0;
    bool ansi_capable = false;
    std::uint8_t node_number = 1;
    std::uint8_t drop_file_kind = 1;
    Text drop_file_dir;
    bool returning_from_plugin = false; // out.inf found; after the caller fields: taken up
    bool dorinfo_one_is_color = false;
};

// How the caller is connected, from the drop file, the command line and the
// control file (startup/).
struct LineSettings {
    std::uint8_t com_port = 0;
    std::int32_t caller_baud = 0;
    std::int32_t locked_baud = 0;
    bool local_mode = false;
    bool use_fossil = false;
    bool use_digiboard = false;
    bool utf8_line = false; // the caller's terminal speaks UTF-8 (UTF8 keyword)
    bool plain_line = false; // NOTELNET: no telnet on the line, whatever the drop file says
    std::array<std::uint16_t, 4> port_base {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    std::array<std::uint8_t, 4> port_irq {4, 3, 4, 3};
};

// The sysop's choices of the control file and the command line, and the
// screen as start-up found and set it (startup/).
struct DoorSettings {
    std::uint16_t max_minutes = 999;
    bool status_line_enabled = true;
    std::uint8_t status_fore = 7;
    std::uint8_t status_back = 1;
    bool local_color = true;
    bool local_screen_off = false;
    std::uint8_t forced_graphics = 0;
    bool network_time_slice = false;
    bool skip_rip_probe = false; // NORIP: the session counts as without RIP, unasked
    BoundedText<80> log_file;    // LOGFILE; empty: no log
    std::uint16_t inactivity_minutes = 10; // INACTIVITY: a remote caller idle this long is ended; 0: never
    std::int32_t max_page_files = 500; // MAXFILES: the most entries a page directory may hold
    std::uint8_t default_fore = 7;
    std::uint8_t default_back = 0;
    std::uint8_t screen_rows = 25;
    std::uint16_t start_video_mode = 3;
};

// The colours in use on each side, the local ANSI mode and the title the
// status line shows (session/; the door program names itself through
// set_door_title).
struct ScreenState {
    BoundedText<60> door_title = "Another Kestrad 7.0 Door Game";
    bool local_ansi = false;
    std::uint8_t current_fore = 7;
    std::uint8_t current_back = 0;
    std::uint16_t local_fore = 7;
    std::uint16_t local_back = 0;
};

// When the session began and how its time limit moves (session/).
struct TimeBudget {
    std::uint16_t start_hour = 0;
    std::uint16_t start_minute = 0;
    std::uint16_t start_second = 0;
    std::int16_t minutes_adjust = 0;
    std::uint8_t min_minutes_left = 1;
    bool time_limit_enforced = true;
};

// What the status line shows and when it is drawn again (session/).
struct StatusLineState {
    bool help_shown = false;
    bool redraw_pending = true;
    std::int16_t last_seconds = 999;
};

// The keys that edit a line input, from either side's cursor keys.
enum class EditKey : std::uint8_t { none, left, right, home, end, del };

// Keys from either side, the chat and the multitasker (session/).
struct InputState {
    Text command_stack;
    bool last_key_remote = false;
    // A caller's byte that arrived in the same polling pass as a local key;
    // delivered by the next key read (0 = none).
    std::uint8_t held_remote_key = 0;
    // The key after it, when one read of the caller's bytes made two (an
    // ESC key and the key after it); 0 = none.
    std::uint8_t next_held_remote_key = 0;
    // The caller's cursor and function keys arrive as ESC sequences, read
    // here byte by byte: the sequence so far and when its last byte came.
    bool remote_in_sequence = false;
    KeySequence remote_sequence;
    long long remote_sequence_ms = 0;
    // An editing key the caller sent, for the next key read (none = none).
    EditKey held_remote_edit = EditKey::none;
    std::int16_t idle_pass = 0;
    bool in_chat = false;
    // Key waits begun so far: work that must wait for the caller now and
    // then (a page script) counts its stretch from the last one.
    std::uint32_t key_waits = 0;
    // The look at the host that check_session last acted on.
    unsigned long session_checked_at = 0;
    std::uint8_t multitasker_kind = 0;
};

// Whether the session has its line open (session/console: open_com and
// close_com).
struct ComState {
    bool open = false;
};

// The sysop's log as it is being written (session/door_log.h).
struct LogState {
    bool given_up = false;      // a write failed: no more tries this run
    BoundedText<16> end_reason; // why the session ends, for the end line
};

struct DoorSession {
    CallerInfo caller;
    LineSettings line;
    ComState com;
    DoorSettings settings;
    ScreenState screen;
    TimeBudget time;
    StatusLineState status;
    InputState input;
    LogState log;
};

extern DoorSession door_session;

// The session's own parts as a new session begins, before start-up reads
// its settings: no chat, no typed-ahead commands, the line not open, the
// status line to be drawn.
void reset_session_state();

// The session's time counts from now.
void start_time_budget();

// The time limit as a session begins: enforced, no adjustment by the sysop,
// the least minutes left before it ends the session.
void reset_time_limit();

// The colours in use are the start-up defaults again.
void reset_current_colors();

// The title on the status line and the local screen.
void set_door_title(std::string_view title);
