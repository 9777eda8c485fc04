#include "platform/host/text.h"

#include <algorithm>

WholeNumber read_whole_number(std::string_view text)
{
    WholeNumber number;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i < text.size() && text[i] == '$') {
        number.hex = true;
        ++i;
    }
    if (i == text.size())
        return {};
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (number.hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (number.hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return {};
        magnitude = std::min(magnitude * (number.hex ? 16 : 10) + digit, whole_number_bound);
    }
    number.valid = true;
    number.value = negative ? -magnitude : magnitude;
    return number;
}

std::int32_t parse_number(std::string_view text)
{
    const WholeNumber number = read_whole_number(text);
    // Hexadecimal may use all 32 bits; decimal must fit a signed 32-bit number.
    const std::int64_t most = number.hex ? 0xFFFFFFFF : 0x7FFFFFFF;
    const std::int64_t least = number.hex ? -most : -most - 1;
    if (!number.valid || number.value > most || number.value < least)
        return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number.value));
}

std::string ascii_upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_upper(c);
    return out;
}

std::string_view without_outer_spaces(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool ascii_iequal(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ascii_upper(a) == ascii_upper(b);
}

std::string decimal_text(std::int64_t value)
{
    return std::to_string(value);
}
