// Filling the caller fields without a BBS drop file: the local logon at the
// door's own console and the maintenance run.
#pragma once

#include "platform/host/text.h"

void local_logon();
void maintenance_logon();

// One line typed on the local keyboard with backspace editing, echoed on the
// local screen; ends with Enter.
Text read_local_line();
