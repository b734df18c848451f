#pragma once
#include <stop_token>
#include <string>

#include "json/json.h"
#include "util/result.h"

namespace sv {

// Sends one command to Blue Iris's JSON API and returns the decoded reply
// object (empty when the reply was null). "result" is the caller's business.
Result<json::Value> biPost(std::stop_token ctx, const std::string& address, const json::Value& command);

}  // namespace sv
