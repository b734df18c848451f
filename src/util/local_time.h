#pragma once
// The broken-down local time of a moment, the same on every platform.
#include <ctime>

namespace sv {

std::tm localTime(std::time_t t);

}  // namespace sv
