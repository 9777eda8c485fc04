// placeholder until the ports land
#include "platform/ports.h"
void ports_install() {}
