#pragma once
// The Windows service: telling a service start from a console start, running
// under the service control manager, installing and removing the service.
// Off Windows there is no service: the checks say no, the commands fail;
// copyFile works everywhere.
#include <string>

#include "util/result.h"

namespace sv {

// Whether the service control manager started this process. False when that
// cannot be told.
bool startedByServiceManager();

// Runs the service until it stops.
void runService();

// Installs (or reinstalls) and starts the service.
Result<void> installService();

// Stops and deletes the service.
Result<void> uninstallService();

// Copies the file at source to target (UTF-8 paths), creating or emptying
// target first.
Result<void> copyFile(const std::string& source, const std::string& target);

}  // namespace sv
