// The user editor of the door's user.dat.
#include <iostream>

#include "platform/program.h"
#include "rolvek/rolvek.h"

static void rolvek_main()
{
    const std::vector<std::string>& args = program_arguments();
    std::vector<std::string> words(args.begin() + (args.empty() ? 0 : 1), args.end());
    program_exit(run_rolvek(words, std::cout, std::cerr));
}

int main(int argc, char** argv) { return run_tool(argc, argv, rolvek_main); }
