// The kit's video functions, through the video BIOS (INT 10h) and the
// equipment word (INT 11h), and three small text and file helpers.
#include "serial/screen/video.h"

#include "platform/dos/dos.h"
#include "platform/dos/interrupts.h"
#include "platform/host/text.h"

namespace {

constexpr std::uint16_t hidden_cursor = 0x2000;
constexpr std::uint16_t ega_info_request = 0x0010; // BH 0, BL 10h
constexpr std::uint8_t monochrome_80x25 = 3;       // equipment word bits 5..4

void set_cursor_shape(std::uint16_t shape)
{
    Registers r;
    r.set_ah(0x01);
    r.cx = shape;
    intr(0x10, r);
}

} // namespace

void cursor_off() { set_cursor_shape(hidden_cursor); }

void cursor_on()
{
    std::uint16_t height = character_height();
    set_cursor_shape(static_cast<std::uint16_t>(((height - 2) & 0xFF) << 8 | ((height - 1) & 0xFF)));
}

std::uint16_t character_height()
{
    switch (video_adapter_class()) {
    case 0:
        return 14;
    case 1:
        return 8;
    default: {
        Registers r;
        r.ax = 0x1130;
        r.set_bh(0);
        intr(0x10, r);
        return r.cx;
    }
    }
}

std::uint8_t video_adapter_class()
{
    if (has_ega()) {
        Registers r;
        r.set_ah(0x12);
        r.set_bl(0x10);
        intr(0x10, r);
        return r.bh() == 0 ? 3 : 2;
    }
    Registers r;
    intr(0x11, r);
    return ((r.ax >> 4) & 3) == monochrome_80x25 ? 0 : 1;
}

bool has_ega()
{
    Registers r;
    r.set_ah(0x12);
    r.bx = ega_info_request;
    intr(0x10, r);
    return r.bx != ega_info_request;
}

std::string upper_case_text(std::string_view text) { return ascii_upper(text); }

bool file_exists(std::string_view name)
{
    TextFile file;
    if (text_open_read(file, name) != dos_ok)
        return false;
    text_close(file);
    return true;
}

std::string number_text(std::int16_t value) { return decimal_text(value); }
