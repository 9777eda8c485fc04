#include "platform/host/program_end.h"

#include <csignal>
#include <vector>

namespace {

std::vector<ExitHandler> exit_handlers;
std::vector<void (*)()> restore_steps;
int exit_code = 0;
volatile std::sig_atomic_t pending_signal = 0;
int ending_signal = 0;

} // namespace

void push_exit_handler(ExitHandler handler) { exit_handlers.push_back(handler); }

void add_platform_restore(void (*restore)()) { restore_steps.push_back(restore); }

int program_exit_code() { return exit_code; }

void program_exit(int code)
{
    exit_code = code;
    // Each handler is taken off the chain before it runs, so an end from
    // inside a handler goes on with the handlers after it.
    while (!exit_handlers.empty()) {
        ExitHandler handler = exit_handlers.back();
        exit_handlers.pop_back();
        handler();
    }
    std::vector<void (*)()> steps;
    steps.swap(restore_steps);
    for (auto step : steps)
        step();
    throw ProgramEnd{exit_code};
}

void program_signal_arrived(int signal_number) { pending_signal = signal_number; }

void program_check_signals()
{
    if (pending_signal != 0) {
        ending_signal = pending_signal;
        pending_signal = 0;
        program_exit(0);
    }
}

std::string_view program_end_signal_name()
{
    switch (ending_signal) {
    case SIGHUP: return "SIGHUP";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return {};
    }
}

void program_end_reset()
{
    exit_handlers.clear();
    restore_steps.clear();
    exit_code = 0;
    pending_signal = 0;
    ending_signal = 0;
}
