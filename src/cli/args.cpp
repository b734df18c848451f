#include "cli/args.h"

namespace sv::cli {
namespace {

// One argument from the front of cmd, which starts on a non-blank; cmd is
// left after the blank that ended it.
std::string readNextArg(std::string_view& cmd) {
    std::string arg;
    bool inQuote = false;
    std::size_t slashes = 0;
    while (!cmd.empty()) {
        const char c = cmd.front();
        if ((c == ' ' || c == '\t') && !inQuote) {
            cmd.remove_prefix(1);
            break;
        }
        if (c == '"') {
            arg.append(slashes / 2, '\\');
            if (slashes % 2 == 0) {
                // The older C runtime rule: "" inside quotes is one quote.
                if (inQuote && cmd.size() > 1 && cmd[1] == '"') {
                    arg += '"';
                    cmd.remove_prefix(1);
                }
                inQuote = !inQuote;
            } else {
                arg += '"';
            }
            slashes = 0;
        } else if (c == '\\') {
            ++slashes;
        } else {
            arg.append(slashes, '\\');
            slashes = 0;
            arg += c;
        }
        cmd.remove_prefix(1);
    }
    arg.append(slashes, '\\');
    return arg;
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view cmd) {
    std::vector<std::string> args;
    while (!cmd.empty()) {
        if (cmd.front() == ' ' || cmd.front() == '\t') {
            cmd.remove_prefix(1);
            continue;
        }
        args.push_back(readNextArg(cmd));
    }
    return args;
}

}  // namespace sv::cli
