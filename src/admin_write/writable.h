#pragma once
// The settings the connector may change: per key-path pattern, the DWORD
// value names and their allowed ranges.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "admin/platform.h"
#include "util/result.h"

namespace sv {

struct DWordRange {
    std::uint32_t min;
    std::uint32_t max;  // both bounds allowed
};

struct WritableKey {
    std::string pattern;  // RE2, case-sensitive, anchored at both ends
    std::map<std::string, DWordRange> values;
};

// The table, tried in order; built once.
const std::vector<WritableKey>& writableSettings();

// Fails with the first reason the values may not be written to the key at
// `path`: none given, a key outside the table, an unknown name, a number out
// of range.
Result<void> checkWritable(const std::string& path, const DWordValues& values);

}  // namespace sv
