#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace sv {

// Standard base64 with padding.
std::string base64(std::string_view bytes);

// Standard base64 with padding, decoded as the peers' decoders do: line breaks
// are skipped, padding is required, nothing may follow it. nullopt when the
// text is not such base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace sv
