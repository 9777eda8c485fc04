// placeholder until the setup program lands
#include "platform/program.h"
static void setup_main() {}
int main(int argc, char** argv) { return run_program(argc, argv, setup_main); }
