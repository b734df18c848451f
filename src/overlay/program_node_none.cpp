// A build without the overlay binding: the node refuses to start, so the
// connector reports a clear start error instead of pretending to be online.
#include <cstdlib>

#include "overlay/program_node.h"

namespace sv::overlay {
namespace {

class NoNode : public Node {
public:
    Result<void> start() override { return Error("this build has no overlay node"); }
    Result<std::unique_ptr<net::Listener>> listen(const std::string&, const std::string&) override {
        return Error("this build has no overlay node");
    }
    Result<NodeStatus> status(std::chrono::milliseconds) override { return Error("this build has no overlay node"); }
    Result<std::unique_ptr<net::Stream>> dial(std::stop_token, const std::string&, const std::string&,
                                              std::chrono::milliseconds) override {
        return Error("this build has no overlay node");
    }
    void close() override {}
};

}  // namespace

std::string controlURL() {
    const char* env = std::getenv("SORVANE_CONTROL_URL");
    if (env && *env) return env;
    return "https://hs.velquor.net";
}

Factory programNodeFactory() {
    return [](const Config&) { return std::make_unique<NoNode>(); };
}

}  // namespace sv::overlay
