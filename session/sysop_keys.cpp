#include "session/sysop_keys.h"

#include "platform/dos/dos.h"
#include "platform/program.h"
#include "session/chat.h"
#include "session/console.h"
#include "session/door_log.h"
#include "session/door_session.h"
#include "session/hooks.h"
#include "session/status_line.h"

void eject_caller()
{
    write_line("");
    write_line("");
    set_colors(15, 0);
    give_time_slice();
    dos_delay(500);
    give_time_slice();
}

void handle_sysop_key(std::uint8_t key_number, std::uint8_t& key)
{
    DoorSession& s = door_session;
    key = 0;
    switch (key_number) {
    case 1:
        toggle_status_help();
        break;
    case 2:
        if (!s.input.in_chat) {
            s.input.in_chat = true;
            sysop_chat();
            s.input.in_chat = false;
            key = 3;
        }
        break;
    case 7:
        s.time.minutes_adjust = static_cast<std::int16_t>(s.time.minutes_adjust + 5);
        break;
    case 8:
        s.time.minutes_adjust = static_cast<std::int16_t>(s.time.minutes_adjust - 5);
        break;
    case 10:
        door_log_end_reason("sysop-eject");
        eject_caller();
        program_exit(0);
    default: // F3 to F6 and F9 do nothing
        break;
    }
}
