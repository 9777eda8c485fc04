#include "platform/program.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/dos/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/interrupts.h"
#include "platform/dos/keyboard.h"
#include "platform/dos/screen.h"

namespace {

std::vector<std::string> arguments;

void on_terminating_signal(int signal_number)
{
    program_signal_arrived(signal_number);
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

const std::vector<std::string>& program_arguments() { return arguments; }

void program_install_dos_devices()
{
    screen_install();
    keyboard_install();
    dos_install();
}

void program_reset(void (*install_devices)())
{
    program_end_reset();
    console_set_report_listener(nullptr);
    interrupts_reset();
    install_devices();
}

int program_run(int argc, char** argv, void (*main_procedure)(), ProgramStart start)
{
    arguments.assign(argv, argv + argc);
    if (start.signals_end_in_order)
        install_signal_handlers();
    program_reset(start.install_devices);
    if (start.console)
        console_open();
    try {
        main_procedure();
        program_exit(0);
    } catch (const ProgramEnd& end) {
        std::fflush(stdout);
        return end.exit_code;
    }
}

int run_tool(int argc, char** argv, void (*main_procedure)())
{
    return program_run(argc, argv, main_procedure, {false, false, program_install_dos_devices});
}

int run_service(int argc, char** argv, void (*main_procedure)())
{
    return program_run(argc, argv, main_procedure, {true, false, program_install_dos_devices});
}

int program_change_dir(const std::string& host_dir)
{
    if (chdir(host_dir.c_str()) != 0)
        return dos_error_for_path(errno, host_dir);
    return dos_ok;
}
