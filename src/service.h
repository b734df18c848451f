#pragma once
// The Windows service: telling a service start from a console start, running
// under the service control manager, installing and removing the service.
// Off Windows there is no service: the checks say no, the commands fail.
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

}  // namespace sv
