// The door program: the kit's units and start-up, then the page service.
#include "page/main_menu.h"
#include "platform/platform.h"
#include "startup/start_door.h"

namespace {

constexpr const char* help_text =
    "Usage: vistrel [/Pdir] [/Nn] [/Mxy] [/Cn] [/Bn] [/L] [/F] [/R] [/V] [/W] [node]\n"
    "The Vistrel BBS door: personal pages for one caller, started by the BBS in\n"
    "the door directory (its current directory).\n"
    "\n"
    "  /Pdir   the directory of the drop file      /Nn   the node number\n"
    "  /Mxy    read DOORxy.CTL, not DOOR.CTL       /Cn   COM port   /Bn  locked rate\n"
    "  /L      local logon                         /F    maintenance run, no caller\n"
    "  /R      RIP graphics locally                /V    local screen off\n"
    "  /W      time slices the networked-DOS way\n"
    "\n"
    "Files, in the door directory: DOOR.CTL (or kestrad.ctl), config.dat\n"
    "(written by vistrel-setup), dirlist.txt, user.dat (made when missing),\n"
    "vistrel.log, the *.VLP plug-ins, the help screens vlhelp.*, the transfer\n"
    "batch files X.BAT .. Zup.BAT, out.inf and out.bat of a plug-in; the drop\n"
    "file in the /P directory.  The line and the virtual PC: the DOORPC_\n"
    "environment settings (DOORPC_COM1=/dev/ttyS0, fd:N, stdio, tcp:HOST:PORT).\n"
    "\n"
    "The manual: man vistrel.  vistrel --version prints the version.\n";

// "Vistrel 0.04 ß4", as the title screen has it.
constexpr const char* version_text = "Vistrel 0.04 \xC3\x9F"
                                     "4\n";

void vistrel_main()
{
    start_door_units();
    start_door("DOOR.CTL");
    PageService service = page_service_startup();
    run_main_menu(service);
}

} // namespace

int main(int argc, char** argv)
{
    if (program_answered_help(argc, argv, help_text, version_text))
        return 0;
    return run_program(argc, argv, vistrel_main);
}
