#pragma once
// The PC's host name as the operating system reports it; empty when it cannot
// be read. Windows has its own implementation (the physical DNS host name).
#include <string>

namespace sv {

std::string readOSHostName();

}  // namespace sv
