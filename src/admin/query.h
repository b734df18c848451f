#pragma once
// Query parameters as Go's URL.Query reads them.
#include <string>
#include <string_view>

namespace sv {

// The first value of `key` in the raw query, "" when it has none. Pairs are
// separated by '&'; a pair holding ';' or a malformed %-escape is skipped;
// '+' stands for a space.
std::string queryValue(std::string_view rawQuery, std::string_view key);

}  // namespace sv
