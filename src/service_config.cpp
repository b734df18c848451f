/*
 * Builds the plain-data registration for the service: the fixed names, an own process started
 * automatically with errors ignored, the quoted executable path and the restart plan. It also
 * builds the install folder under Program Files. installService turns these values into its
 * CreateServiceW and ChangeServiceConfig2W calls.
 */
#include "service_config.h"

#include "util/winpath.h"

namespace sv::svc {

RecoveryPlan recoveryPlan() {
    return RecoveryPlan{
        86400,
        {
            {kActionRestart, 5000},
            {kActionRestart, 30000},
            {kActionRestart, 60000},
        },
    };
}

ServiceConfig serviceConfig(const std::string& exePath) {
    ServiceConfig c;
    c.Name = kServiceName;
    c.DisplayName = kDisplayName;
    c.Description = kDescription;
    c.ServiceType = kWin32OwnProcess;
    c.StartType = kAutoStart;
    c.ErrorControl = kErrorIgnore;
    // Quoting keeps a path that contains blanks, as under Program Files, as one command-line
    // argument.
    c.BinaryPath = escapeArg(exePath);
    c.Recovery = recoveryPlan();
    return c;
}

std::string installFolderFrom(const std::string& programFiles) {
    const std::string base = programFiles.empty() ? std::string("C:\\Program Files") : programFiles;
    return winpath::join({base, "Velquor", "Sorvane Connector"});
}

std::string installTargetFrom(const std::string& programFiles) {
    return winpath::join({installFolderFrom(programFiles), kExeName});
}

// Examples: C:\app.exe stays as it is. C:\Program Files\x.exe is wrapped in quotes with its
// backslashes untouched. a\"b becomes a\\\"b: the backslash before the quote is doubled and the
// quote is escaped.
std::string escapeArg(std::string_view s) {
    if (s.empty()) return "\"\"";
    bool needsBackslash = false, hasSpace = false;
    for (char c : s) {
        if (c == '"' || c == '\\') needsBackslash = true;
        if (c == ' ' || c == '\t') hasSpace = true;
    }
    if (!needsBackslash && !hasSpace) return std::string(s);
    if (!needsBackslash) return "\"" + std::string(s) + "\"";

    std::string out;
    if (hasSpace) out += '"';
    std::size_t slashes = 0;
    for (char c : s) {
        if (c == '\\') {
            ++slashes;
        } else {
            if (c == '"') out.append(slashes + 1, '\\');
            slashes = 0;
        }
        out += c;
    }
    if (hasSpace) {
        // The closing quote must not be escaped by the path's own trailing
        // backslashes.
        out.append(slashes, '\\');
        out += '"';
    }
    return out;
}

}  // namespace sv::svc
