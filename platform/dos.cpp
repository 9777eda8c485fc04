// placeholder until DOS lands
#include "platform/dos.h"
void dos_install() {}
