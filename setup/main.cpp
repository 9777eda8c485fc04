// The setup program for the door's config.dat.
#include "platform/platform.h"
#include "setup/setup_program.h"

static void setup_main() { run_setup(); }

int main(int argc, char** argv) { return run_program(argc, argv, setup_main); }
