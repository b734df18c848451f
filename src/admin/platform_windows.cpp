/*
 * Fills the admin API's platform slots with the Windows registry, reg and service operations,
 * handing them over in one setPlatformSlots call.
 */
#include "admin/platform.h"
#include "admin/windows_ops.h"

namespace sv {

void installPlatform() {
    Platform p;
    p.readRegistry = readRegistryWindows;
    p.writeDWords = writeDWordsWindows;
    p.exportKey = exportKeyWindows;
    p.importReg = importRegWindows;
    p.restartBlueIris = restartBlueIrisWindows;
    setPlatformSlots(std::move(p));
}

}  // namespace sv
