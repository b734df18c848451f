// sorvane-connector: install | uninstall | run [flags]
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "admin/platform.h"
#include "cli/args.h"
#include "cli/console.h"

int main(int argc, char** argv) {
    sv::installPlatform();
    const std::vector<std::string> args = sv::cli::programArgs(argc, argv);
    const int code = sv::cli::runMain(args, sv::cli::programCommands(), std::cout, std::cerr);
    // End at once, as the connector's tasks may still run: nothing is closed
    // or destroyed on the way out.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}
