/*
 * Takes the generic category's message and lowercases an ASCII capital first letter, nothing more.
 */
#include "util/errno_text.h"

#include <system_error>

namespace sv {

std::string errnoText(int err) {
    std::string m = std::generic_category().message(err);
    if (!m.empty() && m[0] >= 'A' && m[0] <= 'Z') m[0] = static_cast<char>(m[0] - 'A' + 'a');
    return m;
}

}  // namespace sv
