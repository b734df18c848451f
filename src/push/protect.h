#pragma once
// Protects the push worker's saved Blue Iris login at rest. On Windows this is
// DPAPI, tied to the account the process runs under. Elsewhere a stand-in
// seals the bytes with a random key kept in an owner-only key file.
#include <string>
#include <string_view>

#include "util/result.h"

namespace sv {

// protect = true seals `data`, protect = false opens what protect sealed.
// Empty input fails with "nothing to protect" in both directions. Opening
// bytes that protect did not produce fails.
Result<std::string> dpapi(std::string_view data, bool protect);

// Where the stand-in keeps its key (a file made on first use, readable only by
// its owner). The pusher sets it to "protect.key" in the state folder when it
// is created; until then the stand-in refuses to work. The Windows version
// ignores it. Process-wide: the last call wins.
void setProtectKeyFile(std::string path);
std::string protectKeyFile();

}  // namespace sv
