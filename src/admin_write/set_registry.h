#pragma once
// The answer of a settings write.
#include <cstdint>
#include <map>
#include <string>

#include "json/json.h"

namespace sv {

struct SetReply {
    std::string backup;                           // file name, no folder
    std::map<std::string, std::uint64_t> before;  // requested names the key had
    std::map<std::string, std::uint64_t> after;   // requested names the key has now
};

// {"after": {...}, "backup": "...", "before": {...}}; empty maps as {}.
json::Value toJSON(const SetReply& r);

}  // namespace sv
