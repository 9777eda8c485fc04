// placeholder until the main line lands
#include "platform/program.h"
static void vistrel_main() {}
int main(int argc, char** argv) { return run_program(argc, argv, vistrel_main); }
