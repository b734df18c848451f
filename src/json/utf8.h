#pragma once
#include <cstddef>
#include <string_view>

namespace sv::json {

// Length of the valid UTF-8 sequence that starts at s[i], or 0 when the byte
// there does not start one (overlong forms, surrogates and values past
// U+10FFFF are not valid).
std::size_t validRuneLen(std::string_view s, std::size_t i);

}  // namespace sv::json
