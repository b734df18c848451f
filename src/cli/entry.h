#pragma once
// The program's entry point, apart from the process: the command dispatch,
// the usage line, the flags of "run" and the console texts, with everything
// outside reached through Commands so that it can be replaced.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "util/result.h"

namespace sv::cli {

// The connector settings that "run" takes from its flags.
struct RunOptions {
    std::string Dir;
    std::string Hostname;
    std::string BIAddr;
};

struct Commands {
    std::function<bool()> startedByServiceManager;
    std::function<void()> runService;
    std::function<Result<void>()> installService;
    std::function<Result<void>()> uninstallService;
    std::function<std::string()> defaultDir;
    std::function<std::string()> defaultHostname;
    // Starts the connector and serves the status page; returns the exit code
    // when either fails.
    std::function<int(const RunOptions&)> run;
};

inline constexpr const char* kUsageLine =
    "usage: sorvane-connector install | uninstall | run [-blueiris host:port]\n";

// Runs the program for the arguments after its own name and returns the exit
// code: console texts to out, the flag parser's texts to err.
int runMain(const std::vector<std::string>& args, const Commands& cmds, std::ostream& out, std::ostream& err);

}  // namespace sv::cli
