#pragma once
// One notification for the push server, and the push server's answer for it.
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "util/result.h"

namespace sv {

struct pushPush {
    std::string Token;
    bool Sandbox = false;
    std::string Title;
    std::string Body;
    json::Value Data = json::Value::object();  // left out when empty
    std::string Group;                         // left out when empty
};

struct pushResult {
    std::string Token;
    bool OK = false;
    bool Dead = false;
    std::string Reason;
};

// The results of one exchange; nullopt when the reply had no "results".
using pushResults = std::optional<std::vector<pushResult>>;

// The request body: {"pushes":[...]}, compact, no final line feed.
std::string encodePushes(const std::vector<pushPush>& pushes);
json::Ordered toJSON(const pushResult& r);
json::Ordered toJSON(const pushPush& p);

// The push server's 200 reply.
struct pushReply {
    pushResults results;
    std::int64_t limited = 0;
};
Result<pushReply> decodePushReply(std::string_view body);

}  // namespace sv
