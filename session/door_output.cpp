// door_output: a text device whose formatted writes collect in a buffer of
// 128 characters; each flush passes every character on its own to
// write_text, so each reaches the remote side with its own carrier check.
#include <string>

#include "platform/host/text.h"
#include "session/console.h"

namespace {

constexpr std::size_t door_output_buffer_size = 128;
std::string door_output_buffer;

void flush_door_output()
{
    std::string pending;
    pending.swap(door_output_buffer);
    for (char c : pending)
        write_char(static_cast<std::uint8_t>(c));
}

void put_door_output(std::string_view text)
{
    for (char c : text) {
        door_output_buffer.push_back(c);
        if (door_output_buffer.size() == door_output_buffer_size)
            flush_door_output();
    }
}

} // namespace

DoorOutputStatement door_output() { return {}; }

DoorOutputStatement::~DoorOutputStatement() noexcept(false)
{
    if (std::uncaught_exceptions() > exceptions_at_start_)
        door_output_buffer.clear();
    else
        flush_door_output();
}

DoorOutputStatement& DoorOutputStatement::operator<<(std::string_view text)
{
    put_door_output(text);
    return *this;
}

DoorOutputStatement& DoorOutputStatement::operator<<(std::int64_t number)
{
    put_door_output(decimal_text(number));
    return *this;
}

DoorOutputStatement& DoorOutputStatement::operator<<(DoorLineEnd)
{
    put_door_output("\r\n");
    return *this;
}
