// The setup program for the door's config.dat.
#include "platform/platform.h"
#include "setup/setup_program.h"

namespace {

constexpr const char* help_text =
    "Usage: vistrel-setup\n"
    "The settings editor of the Vistrel door: run it in the door directory.  It\n"
    "creates config.dat there when none can be read, shows the sysop's name,\n"
    "the BBS name, the locked rate (0: not locked, up to 115200) and the COM\n"
    "port (1 to 4) for the transfer batch files, lets you change each by its\n"
    "letter and saves them on Q.  Accounts are edited with rolvek.\n"
    "\n"
    "Files: config.dat in the current directory.\n"
    "Exit status: 0 saved or declined; 1 the input ended before Q.\n"
    "\n"
    "The manual: man vistrel-setup.  vistrel-setup --version prints the version.\n";

constexpr const char* version_text = "Vistrel setup 0.04 \xC3\x9F"
                                     "4\n";

void setup_main() { run_setup(); }

} // namespace

int main(int argc, char** argv)
{
    if (program_answered_help(argc, argv, help_text, version_text))
        return 0;
    return run_program(argc, argv, setup_main);
}
