// The file display: a text or ANSI screen shown on both sides byte by byte,
// with Ctrl-S to pause and Ctrl-K or Ctrl-C to abort.
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/keyboard.h"
#include "serial/screen/line_ends.h"
#include "serial/screen/video.h"
#include "serial/serial_port.h"
#include "session/console.h"
#include "session/door_session.h"
#include "session/line_input.h"

namespace {

constexpr std::uint8_t key_ctrl_c = 3;
constexpr std::uint8_t key_ctrl_k = 11;
constexpr std::uint8_t key_ctrl_s = 19;
constexpr std::uint8_t ctrl_z = 26;
// A file may be huge: the session is checked every so many bytes shown.
constexpr std::uint32_t bytes_per_session_check = 256;

// The extension tried for a name without one, by graphics mode.
std::string_view extension_for_mode(int mode)
{
    switch (mode) {
    case 5: return ".ANS";
    case 4: return ".MUS";
    case 3: return ".ANS";
    case 2: return ".ASC";
    default: return "";
    }
}

// The file to show: the name itself when it has an extension, else the
// first existing candidate from the caller's graphics mode down; empty when
// none exists.
std::string choose_file(std::string_view name)
{
    if (name.find('.') != std::string_view::npos)
        return file_exists(name) ? std::string(name) : std::string();
    for (int mode = door_session.caller.graphics_mode > 5 ? 5 : door_session.caller.graphics_mode; mode >= 0; --mode) {
        std::string candidate = std::string(name) + std::string(extension_for_mode(mode));
        if (file_exists(candidate))
            return candidate;
    }
    return {};
}

// Whether the file is Linux text, read in blocks until that is decided.  A
// file that cannot be read counts as one with CR LF: shown as it is.
bool file_is_linux_text(const std::string& path)
{
    RecordFile file;
    if (record_open_read(file, path, 1) != dos_ok)
        return false;
    LineEndScan scan;
    std::string block(32768, '\0');
    std::uint16_t done = 0;
    while (!scan.decided() && record_block_read(file, block.data(), static_cast<std::uint16_t>(block.size()), done) == dos_ok &&
           done != 0)
        scan.look_at(std::string_view(block.data(), done));
    record_close(file);
    return scan.linux_text();
}

enum class ShowEnd { end_of_file, aborted };

// Where a shown byte goes and its keys come from, chosen once per file: a
// session never turns local or remote, and the local screen draws the file
// through the ANSI interpreter.
struct LocalSide {
    static bool key_waiting() { return crt_key_pressed(); }
    static void write(std::uint8_t c) { write_local_ansi_char(c); }
};
struct BothSides {
    static bool key_waiting() { return ::key_waiting(); }
    static void write(std::uint8_t c)
    {
        send_remote_char(c);
        write_local_ansi_char(c);
    }
};

// Writes the file's bytes until its end or its first Ctrl-Z, Linux text with
// a CR before each LF. A read error ends the display as the end of the file
// would.
template <bool LinuxText, typename Sides>
ShowEnd show_bytes(TextFile& file)
{
    std::uint8_t last_key = ' ';
    // The bytes shown before the session's next check.
    std::size_t until_check = bytes_per_session_check - 1;
    for (std::string_view block = text_take_ahead(file); !block.empty(); block = text_take_ahead(file)) {
        while (!block.empty()) {
            if (until_check == 0) {
                until_check = bytes_per_session_check;
                check_session();
            }
            if (static_cast<std::uint8_t>(block.front()) == ctrl_z)
                return ShowEnd::end_of_file;
            // A run with neither a check nor a Ctrl-Z in it, found at once:
            // each of its bytes is a key test and a write.
            std::string_view run = block.substr(0, until_check);
            run = run.substr(0, run.find(static_cast<char>(ctrl_z)));
            for (char byte : run) {
                // Without a key, and not paused, nothing changes: a key other
                // than the pause has let the display go on at the byte it was read.
                bool key = Sides::key_waiting();
                if (key || last_key == key_ctrl_s) {
                    if (key)
                        last_key = read_key();
                    if (last_key == key_ctrl_s)
                        last_key = read_key();
                    if (last_key == key_ctrl_k || last_key == key_ctrl_c)
                        return ShowEnd::aborted;
                }
                auto c = static_cast<std::uint8_t>(byte);
                if (LinuxText && c == '\n')
                    Sides::write('\r');
                Sides::write(c);
            }
            until_check -= run.size();
            block.remove_prefix(run.size());
        }
    }
    return ShowEnd::end_of_file;
}

template <typename Sides>
ShowEnd show_bytes(TextFile& file, bool linux_text)
{
    return linux_text ? show_bytes<true, Sides>(file) : show_bytes<false, Sides>(file);
}

} // namespace

void show_file(std::string_view name)
{
    DoorSession& s = door_session;
    std::string path = choose_file(name);
    TextFile file;
    bool old_local_ansi = s.screen.local_ansi;
    s.screen.local_ansi = true;
    if (path.empty() || text_open_read(file, path) != dos_ok) {
        s.screen.local_ansi = old_local_ansi;
        write_line("File " + std::string(name) + " missing - please inform sysop");
        return;
    }
    bool linux_text = file_is_linux_text(path);
    ShowEnd end = s.line.local_mode ? show_bytes<LocalSide>(file, linux_text) : show_bytes<BothSides>(file, linux_text);
    text_close(file);
    if (end == ShowEnd::aborted) {
        // What is still queued for the caller is thrown away.
        if (!s.line.local_mode)
            purge_output();
        write_line("");
        s.screen.local_ansi = old_local_ansi;
        return;
    }
    s.screen.local_ansi = old_local_ansi;
    set_foreground(s.settings.default_fore);
}
