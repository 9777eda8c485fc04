// Filling the caller fields without a BBS drop file: the local logon at the
// door's own console, the maintenance run, and the return from a plug-in.
#pragma once

#include "platform/text.h"

void local_logon();
void maintenance_logon();
// Reads and deletes out.inf.  When it can no longer be opened,
// returning_from_plugin is cleared so that the BBS drop file is read instead.
void read_plugin_return();

// One line typed on the local keyboard with backspace editing, echoed on the
// local screen; ends with Enter.
Text read_local_line();
