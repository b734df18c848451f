#include "cli/args.h"
#include "admin/win_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace sv::cli {

// argv holds the arguments in the ANSI code page, which loses every character
// outside it: split the UTF-16 command line instead.
std::vector<std::string> programArgs(int, char**) {
    std::vector<std::string> args = splitCommandLine(win::utf8(GetCommandLineW()));
    if (!args.empty()) args.erase(args.begin());
    return args;
}

}  // namespace sv::cli
