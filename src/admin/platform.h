#pragma once
// The Windows operations of the admin API, held in slots that the Windows
// build fills once at start-up. An empty slot means the feature exists only
// on Windows, so the handlers build and run everywhere.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "admin/registry.h"
#include "util/result.h"

namespace sv {

using DWordValues = std::map<std::string, std::uint32_t>;

struct Platform {
    // Reads one key, unmasked, one level deep.
    std::function<Result<RegKey>(const std::string& path)> readRegistry;
    // Sets REG_DWORD values in an existing key.
    std::function<Result<void>(const std::string& path, const DWordValues& values)> writeDWords;
    // Exports the key and its subkeys to a .reg file.
    std::function<Result<void>(const std::string& path, const std::string& file)> exportKey;
    // Imports a .reg file.
    std::function<Result<void>(const std::string& file)> importReg;
    // Stops (when running) and starts the Blue Iris service.
    std::function<Result<void>()> restartBlueIris;
};

// The process-wide slots; read-only once start-up is over.
const Platform& platformSlots();

// Fills the slots with this system's operations: the Windows ones on Windows,
// nothing elsewhere. Called once, first thing in main.
void installPlatform();

// For installPlatform only.
void setPlatformSlots(Platform p);

}  // namespace sv
