// The sysop's function keys on the local keyboard (handle_sysop_key is in
// session/hooks.h).
#pragma once

// F10: a farewell line end and a short pause; the caller of it ends the door.
void eject_caller();
