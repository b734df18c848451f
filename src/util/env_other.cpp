/*
 * Reads a variable with getenv; an unset variable yields an empty string.
 */
#include "util/env.h"

#include <cstdlib>

namespace sv {

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace sv
