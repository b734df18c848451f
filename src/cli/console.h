#pragma once
// The program's own commands: the console connector, the service and the
// defaults.
#include "cli/entry.h"

namespace sv::cli {

// Builds the connector, starts it and serves the status page in the
// foreground. Returns 1 when either fails; the connector is left running
// for the process to end.
int runConsole(const RunOptions& opts);

Commands programCommands();

}  // namespace sv::cli
