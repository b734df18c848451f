#pragma once
// The admin API's own read endpoints; the router mounts them behind the guard.
#include <functional>
#include <string>

#include "admin/registry.h"
#include "http/headers.h"
#include "util/result.h"

namespace sv {

class Connector;

// /sorvane/v1/info: version, host name, Blue Iris address, capabilities.
http::Handler infoHandler(Connector& c);

// /sorvane/v1/registry: one key, masked. `read` is the registry reader slot;
// empty means the feature exists only on Windows.
http::Handler registryHandler(std::function<Result<RegKey>(const std::string& path)> read);

}  // namespace sv
