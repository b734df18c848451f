// The program's overlay node: tsnet through the Go binding.
#include <cstdlib>

#include "overlay/program_node.h"
#include "overlay/tsnet_node.h"

namespace sv::overlay {

std::string controlURL() {
    const char* env = std::getenv("SORVANE_CONTROL_URL");
    if (env && *env) return env;
    return "https://hs.velquor.net";
}

Factory programNodeFactory() {
    return [](const Config& cfg) -> std::unique_ptr<Node> { return std::make_unique<TsnetNode>(cfg); };
}

}  // namespace sv::overlay
