// placeholder until the host console lands
#include "platform/console.h"
void console_open() {}
