// placeholder until the screen model lands
#include "platform/screen.h"
void screen_install() {}
