#pragma once
#include <string>

namespace sv {

// True when a Blue Iris JSON API answers at "host:port": the login command
// opens a non-empty session there. Every failure is false; ends within 3 s.
bool IsBlueIris(const std::string& address);

}  // namespace sv
