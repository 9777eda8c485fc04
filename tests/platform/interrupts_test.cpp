#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/dos/interrupts.h"
#include "platform/machine/ports.h"
#include "platform/platform.h"

namespace {

std::vector<std::string> steps;

} // namespace

// A terminating signal ends the program at the next entry into the
// platform, but not inside an interrupt handler or a critical section,
// where the exit handlers would wait in vain for the interrupts that drain
// the line.
TEST(Signals, EndTheProgramOnlyWhileInterruptsAreEnabled)
{
    steps.clear();
    char name[] = "VISTREL";
    char* argv[] = {name, nullptr};
    int code = run_program(1, argv, [] {
        push_exit_handler([] { steps.push_back(interrupts_enabled() ? "end, interrupts on" : "end, interrupts off"); });
        disable_interrupts();
        std::raise(SIGTERM);
        port_in(0x3F8);
        steps.push_back("critical section done");
        enable_interrupts();
        port_in(0x3F8);
        steps.push_back("never");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"critical section done", "end, interrupts on"}));
}
