// The door program: the kit's units and start-up, then the page service.
#include "page/main_menu.h"
#include "platform/platform.h"
#include "startup/start_door.h"

static void vistrel_main()
{
    start_door_units();
    start_door("DOOR.CTL");
    PageService service = page_service_startup();
    run_main_menu(service);
}

int main(int argc, char** argv) { return run_program(argc, argv, vistrel_main); }
