#include "net/tcp.h"

namespace sv::net {

Result<std::unique_ptr<Stream>> dialTcp(const std::string& hostPort, std::chrono::milliseconds, std::stop_token) {
    return Error("dial tcp " + hostPort + ": not implemented yet");
}

Result<std::unique_ptr<Listener>> listenTcp(const std::string& ipPort) {
    return Error("listen tcp " + ipPort + ": not implemented yet");
}

}  // namespace sv::net
