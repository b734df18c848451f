#pragma once
// An errno value as Go's syscall errors print it: the C library's text with
// a lower-case first letter ("permission denied").
#include <string>

namespace sv {

std::string errnoText(int err);

}  // namespace sv
