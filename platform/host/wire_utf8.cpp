// UTF-8 on the caller's side of a wire, code page 437 on the door's: each
// byte 80h..FFh the door sends goes out as the UTF-8 of the character it
// shows on the PC screen (bytes below 80h, controls included, go out as
// they are); UTF-8 from the caller arrives as the CP437 byte of the same
// character.  A character CP437 lacks, and every invalid sequence (a stray
// continuation byte, a sequence cut short by another byte, an overlong form,
// a surrogate, a value past U+10FFFF), arrives as utf8_unknown_byte.
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/wire_filter.h"

namespace {

class Utf8Wire : public FilterWire {
public:
    explicit Utf8Wire(std::unique_ptr<Wire> behind) : FilterWire(std::move(behind)) {}

    bool receive(std::uint8_t& byte) override
    {
        if (!decode_waiting())
            return false;
        byte = static_cast<std::uint8_t>(ready.front());
        ready.erase(0, 1);
        return true;
    }
    bool input_waiting() override { return decode_waiting(); }
    void purge_input() override
    {
        inner->purge_input();
        ready.clear();
        continuation_bytes = 0;
    }
    void send(std::uint8_t byte) override
    {
        if (byte < 0x80) {
            inner->send(byte);
            return;
        }
        for (char c : cp437_to_utf8(byte))
            inner->send(static_cast<std::uint8_t>(c));
    }
    std::uint16_t input_held() override { return static_cast<std::uint16_t>(inner->input_held() + ready.size()); }

private:
    bool decode_waiting()
    {
        std::uint8_t byte = 0;
        while (ready.empty() && inner->receive(byte))
            decode(byte);
        return !ready.empty();
    }

    void decode(std::uint8_t byte)
    {
        if (continuation_bytes > 0) {
            if ((byte & 0xC0) == 0x80) {
                code_point = code_point << 6 | (byte & 0x3F);
                if (--continuation_bytes == 0)
                    ready += static_cast<char>(cp437_of(code_point));
                return;
            }
            continuation_bytes = 0;
            ready += static_cast<char>(utf8_unknown_byte);
        }
        if (byte < 0x80) {
            ready += static_cast<char>(byte);
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            start(byte & 0x1F, 1, 0x80);
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            start(byte & 0x0F, 2, 0x800);
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            start(byte & 0x07, 3, 0x10000);
        } else {
            ready += static_cast<char>(utf8_unknown_byte); // 80h..C1h, F5h..FFh never start a character
        }
    }

    void start(char32_t bits, int continuations, char32_t lowest)
    {
        code_point = bits;
        continuation_bytes = continuations;
        lowest_code_point = lowest;
    }

    std::uint8_t cp437_of(char32_t u) const
    {
        if (u < lowest_code_point || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)
            return utf8_unknown_byte;
        int c = cp437_high_from_unicode(u);
        return c < 0 ? utf8_unknown_byte : static_cast<std::uint8_t>(c);
    }

    std::string ready; // at most two bytes: an invalid sequence's mark and the byte that cut it
    char32_t code_point = 0;
    char32_t lowest_code_point = 0;
    int continuation_bytes = 0;
};

} // namespace

std::unique_ptr<Wire> make_utf8_wire(std::unique_ptr<Wire> behind) { return std::make_unique<Utf8Wire>(std::move(behind)); }
