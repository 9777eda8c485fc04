#include "serial/digi.h"

#include "platform/dos/interrupts.h"
#include "platform/machine/memory.h"

std::uint16_t digi_port = 0;
bool digi_tx_ready = false;

const std::array<std::string_view, 5> digi_board_names {"COM/Xi", "MC/Xi", "PC/Xe", "PC/Xi", "PC/Xm"};

namespace {

constexpr std::uint8_t digi_interrupt = 0x14;
constexpr std::uint8_t not_available = 0xFF;
constexpr std::uint8_t receive_error_bits = 0x8E; // time-out, framing, parity, overrun
constexpr std::size_t name_max = 8;

// Every other register of the call is 0.
Registers digi_call(std::uint8_t function, std::uint8_t al = 0, std::uint16_t port = digi_port)
{
    Registers regs;
    regs.set_ah(function);
    regs.set_al(al);
    regs.dx = port;
    intr(digi_interrupt, regs);
    return regs;
}

// The calls of every byte shown (status, transmit) set only AX and DX; the
// other registers keep what the last of them left, as on a real machine,
// and are not cleared for each byte.
const Registers& byte_call(std::uint8_t function, std::uint8_t al = 0)
{
    static Registers regs;
    intr_ax_dx(digi_interrupt, regs, static_cast<std::uint16_t>(function << 8 | al), digi_port);
    return regs;
}

bool tx_empty(const Registers& regs) { return (regs.ah() & 0x20) != 0; }

} // namespace

// Function 0Ch: AH = FFh means the port cannot be used.  Then F4h and 05h,
// both with AL = 00h, whose answers are not used.
bool digi_open()
{
    bool success = digi_call(0x0C).ah() != not_available;
    digi_call(0xF4, 0x00);
    digi_call(0x05, 0x00);
    digi_tx_ready = false;
    return success;
}

// Function 03h: status.  Returns AH bit 0 = data ready, AH bit 5 =
// transmitter holding register empty, AL bit 7 = carrier detect.
bool digi_data_ready() { return (byte_call(0x03).ah() & 0x01) != 0; }

bool digi_carrier_present()
{
    const Registers& regs = byte_call(0x03);
    digi_tx_ready = tx_empty(regs);
    return (regs.al() & 0x80) != 0;
}

// Function 02h: receive.  Returns AL = byte, AH error bits 8Eh.
std::uint8_t digi_receive()
{
    if (!digi_data_ready())
        return 0;
    Registers regs = digi_call(0x02);
    return (regs.ah() & receive_error_bits) != 0 ? 0 : regs.al();
}

// Function 01h: transmit.  AL = byte.  Returns AH bit 5 = transmitter empty.
void digi_transmit(std::uint8_t byte) { digi_tx_ready = tx_empty(byte_call(0x01, byte)); }

// Function 09h: line setup (the rate is not passed).
void digi_set_speed() { digi_call(0x09); }

// Function 11h: output flush.
void digi_flush() { digi_call(0x11); }

// Function 06h on port 0 (open_line has not named a port yet):
//   AL = FFh: ES:BX = zero-terminated driver name;
//   AL = 01h: AH = FFh not available, else BX = version, AX = a number
//             shown after the board type;
//   AL = 02h, BX = 0: AH = FFh not available, else AL = board type.
Text digi_identification()
{
    Registers name_answer = digi_call(0x06, 0xFF, 0);
    std::string name;
    for (std::size_t i = 0; i < name_max; ++i) {
        std::uint8_t c = *real_memory(name_answer.es, static_cast<std::uint16_t>(name_answer.bx + i));
        if (c == 0)
            break;
        name += static_cast<char>(c);
    }

    Registers version_answer = digi_call(0x06, 0x01, 0);
    std::string version;
    std::string tail = " ";
    if (version_answer.ah() != not_available) {
        version = " Version[" + decimal_text(version_answer.bx) + "] : ";
        tail = decimal_text(version_answer.ax);
    }

    Registers board_answer = digi_call(0x06, 0x02, 0); // BX = 0
    std::string board;
    if (board_answer.ah() != not_available) {
        std::uint8_t type = board_answer.al();
        board = type >= 1 && type <= digi_board_names.size() ? std::string(digi_board_names[type - 1]) : decimal_text(type);
    }
    return Text(name + version + board + tail);
}
