#include "platform/program.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/interrupts.h"
#include "platform/platform.h"

namespace {

std::vector<ExitHandler> exit_handlers;
std::vector<void (*)()> restore_steps;
std::vector<std::string> arguments;
int exit_code = 0;
volatile std::sig_atomic_t pending_signal = 0;
int ending_signal = 0;

void on_terminating_signal(int signal_number)
{
    pending_signal = signal_number;
    platform_look_again();
}

void install_signal_handlers()
{
    struct sigaction action {};
    action.sa_handler = on_terminating_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking wait returns at once and the flag is seen.
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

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

const std::vector<std::string>& program_arguments() { return arguments; }

void platform_reset()
{
    exit_handlers.clear();
    restore_steps.clear();
    exit_code = 0;
    pending_signal = 0;
    ending_signal = 0;
    console_set_report_listener(nullptr);
    platform_look_again();
    platform_install_devices();
}

namespace {

// A tool keeps the default actions of the signals, as every command-line
// program does: Ctrl-C ends it at once.
int run(int argc, char** argv, void (*main_procedure)(), bool signals_end_in_order, bool console)
{
    arguments.assign(argv, argv + argc);
    if (signals_end_in_order)
        install_signal_handlers();
    platform_reset();
    if (console)
        platform_open_console();
    try {
        main_procedure();
        program_exit(0);
    } catch (const ProgramEnd& end) {
        std::fflush(stdout);
        return end.exit_code;
    }
}

} // namespace

int run_program(int argc, char** argv, void (*main_procedure)()) { return run(argc, argv, main_procedure, true, true); }

int run_tool(int argc, char** argv, void (*main_procedure)()) { return run(argc, argv, main_procedure, false, false); }

int run_service(int argc, char** argv, void (*main_procedure)()) { return run(argc, argv, main_procedure, true, false); }

int program_change_dir(const std::string& host_dir)
{
    if (chdir(host_dir.c_str()) != 0)
        return dos_error_for_path(errno, host_dir);
    return dos_ok;
}
