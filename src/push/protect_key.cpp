// The stand-in protection's key file setting; portable so that both builds
// have it (the Windows protection ignores it).
#include <mutex>

#include "push/protect.h"

namespace sv {

namespace {
std::mutex keyMu;
std::string keyFile;
}  // namespace

void setProtectKeyFile(std::string path) {
    std::lock_guard lock(keyMu);
    keyFile = std::move(path);
}

std::string protectKeyFile() {
    std::lock_guard lock(keyMu);
    return keyFile;
}

}  // namespace sv
