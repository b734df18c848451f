#pragma once
#include <string>
#include <string_view>

namespace sv {

// Standard base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace sv
