// placeholder until the keyboard lands
#include "platform/keyboard.h"
void keyboard_install() {}
