#pragma once
// Message digests as lowercase hexadecimal text.
#include <string>
#include <string_view>

namespace sv {

std::string md5Hex(std::string_view data);
std::string sha256Hex(std::string_view data);

}  // namespace sv
