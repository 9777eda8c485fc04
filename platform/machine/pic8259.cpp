// 8259A programmable interrupt controller pair (Intel 8259A data sheet):
// initialisation words ICW1-ICW4, OCW1 masks, OCW2 end of interrupt and
// OCW3 register select.  Rotation, special mask and poll modes are not
// modelled; their commands are accepted and have no effect.
#include "platform/machine/pic8259.h"

#include <bit>

#include "platform/dos/interrupts.h"
#include "platform/machine/ports.h"

Pic8259 pics[2];
std::uint8_t pic_no_line = 0;
bool pic_command_alone[2] = {false, false};

namespace {

constexpr std::uint8_t icw1_flag = 0x10;     // command port write with bit 4: ICW1
constexpr std::uint8_t icw1_icw4 = 0x01;
constexpr std::uint8_t icw1_single = 0x02;
constexpr std::uint8_t ocw3_flag = 0x08;     // command port write with bit 3: OCW3
constexpr std::uint8_t ocw3_read = 0x02;     // RR: bit 0 (RIS) then selects
constexpr std::uint8_t ocw3_ris = 0x01;
constexpr std::uint8_t ocw2_command = 0xE0;  // R, SL, EOI
constexpr std::uint8_t ocw2_nonspecific_eoi = 0x20;
constexpr std::uint8_t ocw2_specific_eoi = 0x60;
constexpr int cascade_line = 2;

std::uint8_t bit(int line) { return static_cast<std::uint8_t>(1u << line); }

// The highest-priority line (lowest number) set in bits, or 8 for none.
int highest(std::uint8_t bits) { return std::countr_zero(bits); }

// The line this controller would ask for now: requested, unmasked, and of
// higher priority than everything in service; -1 for none.
int pending_line(const Pic8259& pic, std::uint8_t requests)
{
    int line = highest(static_cast<std::uint8_t>(requests & ~pic.imr));
    if (line == 8 || line >= highest(pic.isr))
        return -1;
    return line;
}

std::uint8_t master_requests()
{
    std::uint8_t requests = pics[0].irr;
    if (pics[1].irr != 0 && pending_line(pics[1], pics[1].irr) >= 0)
        requests |= bit(cascade_line);
    return requests;
}

// The highest in service (the lowest bit) ends.
void end_highest_in_service(Pic8259& pic) { pic.isr &= static_cast<std::uint8_t>(pic.isr - 1); }

void write_command(Pic8259& pic, std::uint8_t value)
{
    if (value & icw1_flag) {
        // ICW1 clears the mask and the in-service state and starts the sequence.
        pic.icw4_needed = (value & icw1_icw4) != 0;
        pic.single = (value & icw1_single) != 0;
        pic.icw_index = 2;
        pic.imr = 0;
        pic.isr = 0;
        pic.read_isr = false;
    } else if (value & ocw3_flag) {
        if (value & ocw3_read)
            pic.read_isr = (value & ocw3_ris) != 0;
    } else {
        std::uint8_t command = value & ocw2_command;
        if (command == ocw2_nonspecific_eoi)
            end_highest_in_service(pic);
        else if (command == ocw2_specific_eoi)
            pic.isr &= static_cast<std::uint8_t>(~bit(value & 7));
    }
}

void write_data(Pic8259& pic, std::uint8_t value)
{
    switch (pic.icw_index) {
    case 2: // ICW2: vector base
        pic.vector_base = value & 0xF8;
        pic.icw_index = pic.single ? (pic.icw4_needed ? 4 : 0) : 3;
        break;
    case 3: // ICW3: cascade wiring, fixed on a PC
        pic.icw_index = pic.icw4_needed ? 4 : 0;
        break;
    case 4: // ICW4: 8086 mode, always on a PC
        pic.icw_index = 0;
        break;
    default: // OCW1
        pic.imr = value;
        break;
    }
}

std::uint8_t read_command(const Pic8259& pic) { return pic.read_isr ? pic.isr : pic.irr; }

// The controller of a port: 20h/21h the first, A0h/A1h the second (bit 7),
// its command port even and its mask port odd (bit 0).
Pic8259& pic_at(std::uint16_t port) { return pics[(port >> 7) & 1]; }

bool is_mask_port(std::uint16_t port) { return (port & 1) != 0; }

std::uint8_t read_port(std::uint16_t port)
{
    const Pic8259& pic = pic_at(port);
    return is_mask_port(port) ? pic.imr : read_command(pic);
}

// A new mask or an end of interrupt may let a waiting request through.
void write_port(std::uint16_t port, std::uint8_t value)
{
    platform_interrupt_may_be_due();
    if (is_mask_port(port))
        write_data(pic_at(port), value);
    else
        write_command(pic_at(port), value);
}

} // namespace

int pic_acknowledge()
{
    if (pics[0].irr == 0 && pics[1].irr == 0)
        return -1; // nothing requested: the usual case on every platform entry
    int line = pending_line(pics[0], master_requests());
    if (line < 0)
        return -1;
    pics[0].isr |= bit(line);
    if (line != cascade_line) {
        pics[0].irr &= static_cast<std::uint8_t>(~bit(line));
        return static_cast<std::uint8_t>(pics[0].vector_base + line); // a vector is 0..FFh
    }
    int slave_line = pending_line(pics[1], pics[1].irr);
    pics[1].isr |= bit(slave_line);
    pics[1].irr &= static_cast<std::uint8_t>(~bit(slave_line));
    return static_cast<std::uint8_t>(pics[1].vector_base + slave_line);
}

void pic_end_of_interrupt(int n)
{
    platform_interrupt_may_be_due();
    end_highest_in_service(pics[n]);
}

void pic_install()
{
    static PortHandle master_command(0x20, 1, read_port, write_port, [](bool alone) { pic_command_alone[0] = alone; });
    static PortHandle master_mask(0x21, 1, read_port, write_port);
    static PortHandle slave_command(0xA0, 1, read_port, write_port, [](bool alone) { pic_command_alone[1] = alone; });
    static PortHandle slave_mask(0xA1, 1, read_port, write_port);
    pics[0] = Pic8259{};
    pics[0].vector_base = 0x08;
    pics[1] = Pic8259{};
    pics[1].vector_base = 0x70;
    platform_look_again();
}
