// PCBOARD.SYS: 128 bytes of fixed-position fields, in the PCBoard 12 layout
// (times as Microsoft Binary Format singles) and the PCBoard 14/15 layout.
#include "startup/dropfile_pcboard.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/dos/dos.h"
#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"

namespace {

constexpr std::uint16_t pcboard_record_size = 128;

struct PcboardRecord {
    std::uint8_t bytes[pcboard_record_size] {};

    std::string field(std::size_t offset, std::size_t width) const
    {
        return std::string(reinterpret_cast<const char*>(bytes) + offset, width);
    }
};

// The first 128 bytes of the file.  A file that cannot be opened, or that is
// too short to hold the record, ends the door with the reader's message.
PcboardRecord read_pcboard_record(std::string_view file_name, std::string_view error_message)
{
    RecordFile file;
    PcboardRecord record;
    const std::string path = std::string(door_session.caller.drop_file_dir.view()) + std::string(file_name);
    if (record_open(file, path, 1) != dos_ok)
        stop_on_startup_error(error_message);
    std::uint16_t done = 0;
    const int error = record_block_read(file, record.bytes, pcboard_record_size, done);
    record_close(file);
    if (error != dos_ok || done < pcboard_record_size)
        stop_on_startup_error(error_message);
    return record;
}

bool is_blank(char c) { return c == ' ' || c == '\0'; }

// Leading and trailing blanks (space or NUL) removed, keeping at least one character.
std::string trim_blanks(std::string text)
{
    while (text.size() > 1 && is_blank(text.front()))
        text.erase(0, 1);
    while (text.size() > 1 && is_blank(text.back()))
        text.pop_back();
    return text;
}

// The whole-number part of an MBF single, held within 32 bits.
std::int64_t mbf_whole_seconds(const std::uint8_t* mbf)
{
    const double value = std::trunc(mbf_single_value(mbf));
    return static_cast<std::int64_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// (T76 - (T80 - T72)) / 60, rounded half away from zero.  The field holds
// 0..255: more gives 255, and a negative result (time already used up) 0.
std::uint8_t pcboard12_minutes(const PcboardRecord& record)
{
    const std::int64_t seconds = mbf_whole_seconds(record.bytes + 76) -
                                 (mbf_whole_seconds(record.bytes + 80) - mbf_whole_seconds(record.bytes + 72));
    const std::int64_t minutes = seconds >= 0 ? (seconds + 30) / 60 : -((-seconds + 30) / 60);
    return saturate<std::uint8_t>(minutes);
}

void read_pcboard12()
{
    DoorSession& s = door_session;
    s.caller.security_level = 0;
    s.line.local_mode = false;
    const PcboardRecord record = read_pcboard_record(pcb12_type.file_name, "Can't read system file PCBOARD.SYS");

    std::string full_name = record.field(14, 25);
    std::replace(full_name.begin(), full_name.end(), '\0', ' ');
    set_caller_name(full_name);

    const std::string speed = record.field(10, 2);
    s.line.caller_baud = 300;
    if (speed == "12")
        s.line.caller_baud = 1200;
    if (speed[0] == '2')
        s.line.caller_baud = 2400;
    if (speed[0] == '4')
        s.line.caller_baud = 4800;
    if (speed[0] == '9')
        s.line.caller_baud = 9600;
    if (speed == "19")
        s.line.caller_baud = 19200;
    if (speed[0] == 'L')
        s.line.local_mode = true;

    s.caller.graphics_mode = record.bytes[57] == '0' ? 1 : 3;
    s.caller.minutes_allowed = pcboard12_minutes(record);
}

// "Y" is ANSI, "N" and "7" plain text; any other byte is taken as plain
// text too, which every terminal can show.
std::uint8_t pcboard14_graphics_value(std::uint8_t flag) { return flag == 'Y' ? 2 : 0; }

void read_pcboard14(bool rip_bit)
{
    DoorSession& s = door_session;
    const PcboardRecord record = read_pcboard_record(pcb14_type.file_name, "... Unable to open pcboard.sys file...");

    const std::string first_name = record.field(25, 15);
    // The last name follows the first space inside the name, not in its padding.
    const std::string full_name = record.field(84, 25);
    const std::size_t name_end = full_name.find_last_not_of(std::string(" \0", 2));
    const std::size_t space = full_name.find(' ');
    const bool has_space = name_end != std::string::npos && space < name_end;
    const std::string last_name = has_space ? full_name.substr(space + 1) : full_name;

    const std::uint8_t port = record.bytes[125];
    s.line.com_port = port >= '0' && port <= '9' ? port - '0' : 0;

    std::string speed = record.field(13, 5);
    while (!speed.empty() && speed.back() == ' ')
        speed.pop_back();
    s.line.caller_baud = saturated_number<std::int32_t>(speed);
    if (record.field(18, 5) == "Local")
        s.line.caller_baud = 0;
    if (s.line.caller_baud == 0)
        s.line.com_port = 0;

    std::uint8_t graphics = pcboard14_graphics_value(record.bytes[11]);
    if (rip_bit && (record.bytes[127] & 0x02) != 0)
        graphics = 4;
    s.caller.graphics_mode = static_cast<std::uint8_t>(graphics + 1);

    s.caller.minutes_allowed = static_cast<std::int16_t>(record.bytes[109] | (record.bytes[110] << 8));
    s.caller.first_name = ascii_upper(trim_blanks(first_name));
    s.caller.last_name = ascii_upper(trim_blanks(last_name));
    s.caller.full_name = trim_blanks(full_name);
    s.caller.security_level = 50;
    s.line.local_mode = s.line.caller_baud == 0 || s.line.com_port == 0;
}

void read_pcb14() { read_pcboard14(false); }
void read_pcb15() { read_pcboard14(true); }

} // namespace

double mbf_single_value(const std::uint8_t* mbf)
{
    if (mbf[3] == 0)
        return 0.0;
    const std::uint32_t mantissa = static_cast<std::uint32_t>(mbf[0]) | static_cast<std::uint32_t>(mbf[1]) << 8 |
                                   static_cast<std::uint32_t>(mbf[2] & 0x7F) << 16 | 0x800000u;
    const double magnitude = std::ldexp(static_cast<double>(mantissa), mbf[3] - 129 - 23);
    return (mbf[2] & 0x80) != 0 ? -magnitude : magnitude;
}

const DropFileType pcb12_type {4, "PCB12", "PCBOARD.SYS", read_pcboard12};
const DropFileType pcb14_type {10, "PCB14", "PCBoard.Sys", read_pcb14};
const DropFileType pcb15_type {6, "PCB15", "PCBoard.Sys", read_pcb15};
