/*
 * Returns argv past the program name unchanged, or nothing when argc is at most one.
 */
#include "cli/args.h"

namespace sv::cli {

std::vector<std::string> programArgs(int argc, char** argv) {
    if (argc <= 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace sv::cli
