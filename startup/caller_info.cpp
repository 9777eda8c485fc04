// read_caller_info: the reader chosen by drop_file_kind (and out.inf after
// this caller's plug-in), then the caller fields brought into one shape.
#include "platform/dos/dos.h"
#include "session/console.h"
#include "session/door_session.h"
#include "startup/control_file.h"
#include "startup/drop_file.h"
#include "startup/plugin_return.h"

const DropFileType* drop_file_type_by_code(std::uint8_t code)
{
    for (const DropFileType* type : drop_file_types)
        if (type->code == code)
            return type;
    return nullptr;
}

const DropFileType* drop_file_type_by_name(std::string_view bbs_type)
{
    if (bbs_type.empty())
        return nullptr;
    for (const DropFileType* type : drop_file_types)
        if (bbs_type == type->bbs_type)
            return type;
    return nullptr;
}

const Text& DropFileLines::operator[](std::size_t line) const
{
    static const Text empty;
    return line >= 1 && line <= lines.size() ? lines[line - 1] : empty;
}

DropFileLines read_drop_file(std::string_view file_name, std::string_view opening_line,
                             std::string_view error_message, std::size_t line_count)
{
    if (!opening_line.empty())
        local_write_line(opening_line);
    TextFile file;
    const std::string path = std::string(door_session.caller.drop_file_dir.view()) + std::string(file_name);
    if (text_open_read(file, path) != dos_ok)
        stop_on_startup_error(error_message, path);
    DropFileLines result;
    Text line;
    while (result.lines.size() < line_count && !text_eof(file) && text_read_line(file, line) == dos_ok)
        result.lines.push_back(line);
    text_close(file);
    return result;
}

SplitName split_name(std::string_view text)
{
    SplitName name;
    bool first_word_ended = false;
    for (char c : text) {
        if (c == ' ')
            first_word_ended = true;
        else if (first_word_ended)
            name.rest += c;
        else
            name.first += c;
    }
    return name;
}

void set_caller_name(std::string_view whole)
{
    const SplitName name = split_name(whole);
    door_session.caller.first_name = name.first;
    door_session.caller.last_name = name.rest;
    door_session.caller.full_name = whole;
}

void set_caller_names(std::string_view first, std::string_view last)
{
    door_session.caller.first_name = first;
    door_session.caller.last_name = last;
    door_session.caller.full_name = std::string(first) + " " + std::string(last);
}

std::string node_suffix(std::uint8_t node)
{
    if (node >= 10 && node <= 35)
        return std::string(1, static_cast<char>('A' + (node - 10)));
    return decimal_text(node);
}

void read_caller_info()
{
    DoorSession& s = door_session;
    s.line.caller_baud = 0;
    // Read on every start: a hand-off record is only taken up for the
    // caller this drop file names.
    if (const DropFileType* type = drop_file_type_by_code(s.caller.drop_file_kind))
        type->read();
    s.caller.first_name = ascii_upper(s.caller.first_name);
    s.caller.last_name = ascii_upper(s.caller.last_name);
    s.caller.full_name = ascii_upper(without_outer_spaces(s.caller.full_name));
    if (s.caller.returning_from_plugin)
        take_up_plugin_return();

    s.caller.ansi_capable = s.caller.graphics_mode >= 3;
    if (s.caller.minutes_allowed > static_cast<int>(s.settings.max_minutes))
        s.caller.minutes_allowed = static_cast<std::int16_t>(s.settings.max_minutes);
}
