/*
 * Dispatches the first argument to install, uninstall or run, reaching every outside action
 * through Commands. A process started by the service manager runs the service and returns 0 before
 * any argument is read. An empty or unknown command prints the usage line and returns 2. install
 * and uninstall report to out and return 0 or 1. run parses its three flags and passes their
 * values to Commands::run.
 */
#include "cli/entry.h"

#include <ostream>

#include "cli/flags.h"

namespace sv::cli {
namespace {

// Used only in the text printed after a successful install.
constexpr const char* kStatusAddr = "127.0.0.1:7781";

int usage(std::ostream& out) {
    out << kUsageLine << std::flush;
    // Exit code 2 marks misuse, the same code run gives for a flag error.
    return 2;
}

int install(const Commands& cmds, std::ostream& out) {
    if (auto r = cmds.installService(); !r) {
        out << "Install failed: " << r.error().text() << std::endl;
        return 1;
    }
    out << "Installed and started. Status: http://" << kStatusAddr << std::endl;
    return 0;
}

int uninstall(const Commands& cmds, std::ostream& out) {
    if (auto r = cmds.uninstallService(); !r) {
        out << "Uninstall failed: " << r.error().text() << std::endl;
        return 1;
    }
    // The service always uses the default folder, whatever -dir a console used.
    out << "Removed. The pairing is kept in " << cmds.defaultDir() << std::endl;
    return 0;
}

int run(const std::vector<std::string>& args, const Commands& cmds, std::ostream& err) {
    FlagSet flags("run");
    flags.define("dir", cmds.defaultDir(), "state folder");
    flags.define("blueiris", "", "Blue Iris web server host:port (default: find it on this PC)");
    flags.define("hostname", cmds.defaultHostname(), "name shown in Headscale");
    const ParseResult parsed = flags.parse(args);
    // Help returns 0 after printing the usage; a flag error returns 2 after the message and the
    // usage, both on err.
    switch (parsed.status) {
        case ParseResult::Status::Help:
            err << flags.usage() << std::flush;
            return 0;
        case ParseResult::Status::Error:
            err << parsed.error << '\n' << flags.usage() << std::flush;
            return 2;
        case ParseResult::Status::Parsed:
            break;
    }
    return cmds.run(RunOptions{flags.value("dir"), flags.value("hostname"), flags.value("blueiris")});
}

}  // namespace

int runMain(const std::vector<std::string>& args, const Commands& cmds, std::ostream& out, std::ostream& err) {
    // A failed question counts as "not a service".
    if (cmds.startedByServiceManager()) {
        cmds.runService();
        return 0;
    }
    if (args.empty()) return usage(out);
    const std::string& command = args[0];
    if (command == "install") return install(cmds, out);
    if (command == "uninstall") return uninstall(cmds, out);
    // run gets only the arguments after the word "run", so the flag parser never sees the command
    // itself.
    if (command == "run") return run(std::vector<std::string>(args.begin() + 1, args.end()), cmds, err);
    return usage(out);
}

}  // namespace sv::cli
