#pragma once
// A registry key as the registry endpoint answers it.
#include "admin/registry.h"
#include "json/json.h"

namespace sv {

// {"type": ..., "value": ...}; no data is null, a list is always a list.
json::Ordered toJSON(const RegValue& v);
// {"path": ..., "subkeys": [...], "values": {...}}: subkeys never null,
// values sorted by name.
json::Ordered toJSON(const RegKey& k);

}  // namespace sv
