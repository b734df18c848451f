#include "service.h"

namespace sv {

namespace {
Error noService() { return Error("the Windows service exists only on Windows"); }
}  // namespace

bool startedByServiceManager() { return false; }

void runService() {}

Result<void> installService() { return noService(); }

Result<void> uninstallService() { return noService(); }

}  // namespace sv
