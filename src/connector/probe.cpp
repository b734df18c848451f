#include "connector/probe.h"

#include "connector/blueiris_http.h"

namespace sv {

bool IsBlueIris(const std::string& address) {
    using namespace std::chrono_literals;
    auto body = postBlueIris(address, R"({"cmd":"login"})", {3s, 65536});
    if (!body) return false;
    auto v = json::parseMembers(*body);
    if (!v) return false;
    // Read like a record: the member name may come in any letter case.
    std::string session;
    json::Record reply;
    reply.field("session", session);
    if (!reply.read(*v)) return false;
    return !session.empty();
}

}  // namespace sv
