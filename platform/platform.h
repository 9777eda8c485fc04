// Assembly of the virtual PC: which devices and handlers it starts with.
#pragma once

// Installs every platform interrupt handler and resets every device model
// (screen, keyboard, DOS, ports, chips, resident driver) to power-on state.
void platform_install_devices();

// Opens the host console (DOORPC_CONSOLE or the standard terminal) for the
// local screen and keyboard, and registers its restore step.
void platform_open_console();
