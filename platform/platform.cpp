#include "platform/platform.h"

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/screen.h"

void platform_install_devices()
{
    screen_install();
    keyboard_install();
    dos_install();
    ports_install();
}

void platform_open_console() { console_open(); }
