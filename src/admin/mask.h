#pragma once
// Secrets out of registry values before they leave the PC: values whose names
// look like secrets become bullets, credentials inside texts are blanked,
// long binaries shortened.
#include <string>
#include <string_view>

#include "admin/registry.h"

namespace sv {

// "•••": what a hidden secret shows.
inline constexpr std::string_view kBullets = "\u2022\u2022\u2022";

// A copy of the key with every value passed through maskValue; Path and
// Subkeys unchanged.
RegKey MaskKey(const RegKey& key);

// The value as the registry endpoint may show it; the type stays.
RegValue maskValue(const std::string& name, const std::string& type, const RegData& value);

// The text with credential parameters (password=..., apikey=...) and URL user
// information blanked.
std::string maskString(std::string_view text);

}  // namespace sv
