// Colour requests: the shortest SGR sequence that takes the remote terminal
// from current_fore on current_back to the new colours, and the matching
// PC text attribute on the local screen.
#include <string>

#include "platform/dos/screen.h"
#include "session/console.h"
#include "session/door_session.h"

namespace {

// ANSI colour codes by PC base colour 0..7.
constexpr int ansi_fore_code[8] = {30, 34, 32, 36, 31, 35, 33, 37};
constexpr int ansi_back_code[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// Foreground classes: 0 normal, 1 bright, 2 blinking, 3 bright blinking.
int colour_class(std::uint8_t fore) { return fore / 8; }

struct Prefix {
    const char* text;
    bool resets;
};

// [new class][old class]
constexpr Prefix prefix_table[4][4] = {
    {{"", false}, {"0;", true}, {"0;", true}, {"0;", true}},
    {{"1;", false}, {"", false}, {"0;1;", true}, {"0;1;", true}},
    {{"5;", false}, {"0;5;", true}, {"", false}, {"0;5;", true}},
    {{"1;5;", false}, {"5;", false}, {"1;", false}, {"", false}},
};

Prefix prefix_for(std::uint8_t old_fore, std::uint8_t new_fore)
{
    return prefix_table[colour_class(new_fore)][colour_class(old_fore)];
}

std::string fore_code(std::uint8_t fore) { return std::to_string(ansi_fore_code[fore % 8]); }
std::string back_code(std::uint8_t back) { return std::to_string(ansi_back_code[back]); }

constexpr const char* sgr_reset = "\x1B[0m";

} // namespace

void set_local_fore(std::uint16_t fore)
{
    if (door_session.settings.local_color) {
        std::uint8_t attr = crt_text_attr() & 0x70;
        attr |= fore & 0x0F;
        if (fore >= 16)
            attr |= 0x80;
        crt_set_text_attr(attr);
    }
    door_session.screen.local_fore = fore;
}

void set_local_back(std::uint16_t back)
{
    if (door_session.settings.local_color)
        crt_set_text_attr(static_cast<std::uint8_t>((crt_text_attr() & 0x8F) | ((back & 0x07) << 4)));
    door_session.screen.local_back = back;
}

void set_foreground(std::uint8_t fore)
{
    DoorSession& s = door_session;
    if (fore > 31 || fore == s.screen.current_fore)
        return;
    if (!s.settings.local_screen_off)
        set_local_fore(fore);
    if (!s.line.local_mode) {
        if (fore == 7 && s.screen.current_back == 0) {
            send_remote(sgr_reset);
        } else {
            Prefix prefix = prefix_for(s.screen.current_fore, fore);
            std::string seq = "\x1B[" + std::string(prefix.text) + fore_code(fore);
            if (prefix.resets && s.screen.current_back != 0)
                seq += ";" + back_code(s.screen.current_back);
            send_remote(seq + "m");
        }
    }
    s.screen.current_fore = fore;
}

void set_background(std::uint8_t back)
{
    DoorSession& s = door_session;
    if (back > 7 || back == s.screen.current_back)
        return;
    if (!s.settings.local_screen_off)
        set_local_back(back);
    s.screen.current_back = back;
    if (!s.line.local_mode) {
        if (s.screen.current_fore == 7 && back == 0)
            send_remote(sgr_reset);
        else
            send_remote("\x1B[" + back_code(back) + "m");
    }
}

void set_colors(std::uint8_t fore, std::uint8_t back)
{
    DoorSession& s = door_session;
    if (fore > 31 || back > 7)
        return;
    if (fore == s.screen.current_fore && back == s.screen.current_back)
        return;
    if (fore == s.screen.current_fore) {
        set_background(back);
        return;
    }
    if (back == s.screen.current_back) {
        set_foreground(fore);
        return;
    }
    if (!s.settings.local_screen_off) {
        set_local_fore(fore);
        set_local_back(back);
    }
    if (!s.line.local_mode) {
        if (fore == 7 && back == 0) {
            send_remote(sgr_reset);
        } else {
            Prefix prefix = prefix_for(s.screen.current_fore, fore);
            std::string seq = "\x1B[" + std::string(prefix.text) + fore_code(fore);
            if (!(prefix.resets && back == 0))
                seq += ";" + back_code(back);
            send_remote(seq + "m");
        }
    }
    s.screen.current_fore = fore;
    s.screen.current_back = back;
}
