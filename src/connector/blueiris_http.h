#pragma once
// The one way the program talks to Blue Iris's JSON API: a POST of a JSON
// object to "http://<address>/json", the reply body read up to a limit.
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

#include "json/json.h"
#include "util/result.h"

namespace sv {

struct BlueIrisLimits {
    std::chrono::milliseconds timeLimit;
    std::size_t maxReplyBytes;
};

// Sends `body` (a compact JSON object) and returns the reply body as read:
// at most maxReplyBytes, and only what arrived when reading failed part way.
// The HTTP status is not looked at.
Result<std::string> postBlueIris(const std::string& address, const std::string& body, const BlueIrisLimits& limits,
                                 std::stop_token stop = {});

// Decodes a reply as one generic JSON object; null counts as an empty object.
// Anything else fails with "Blue Iris sent something unexpected".
Result<json::Value> decodeBlueIrisReply(const std::string& body);

}  // namespace sv
