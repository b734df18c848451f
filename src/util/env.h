#pragma once
// Reading the process environment as UTF-8. On Windows the value comes from
// the UTF-16 environment, never through the ANSI code page.
#include <string>

namespace sv {

// The variable's value; empty when it is unset.
std::string envValue(const char* name);

}  // namespace sv
