// Gives the rest of the time slice back through the multitasker found at
// start-up. The platform's handlers block on the host until a device has
// work or the kit's next work is due (the key wait names it), so a door
// that waits for a key costs almost no processor time.
#include "platform/dos/interrupts.h"
#include "session/door_session.h"
#include "session/hooks.h"

namespace {

void call(std::uint8_t interrupt, std::uint16_t ax)
{
    Registers regs;
    regs.ax = ax;
    intr(interrupt, regs);
}

void dos_idle() { call(0x28, 0); }
void release_vm_time_slice() { call(0x2F, 0x1680); }

} // namespace

void give_time_slice()
{
    switch (door_session.input.multitasker_kind) {
    case 1: // DESQview pause, inside its stack switch
        call(0x15, 0x101A);
        call(0x15, 0x1000);
        call(0x15, 0x1025);
        break;
    case 2:
    case 4:
    case 5:
        release_vm_time_slice();
        break;
    case 3:
        release_vm_time_slice();
        dos_idle();
        break;
    default:
        dos_idle();
        break;
    }
}
