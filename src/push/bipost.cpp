/*
 * Posts one command to Blue Iris as compact JSON, passing ten seconds and 4 << 20 bytes as
 * options, and decodes the reply.
 */
#include "push/bipost.h"

#include "connector/blueiris_http.h"

namespace sv {

Result<json::Value> biPost(std::stop_token ctx, const std::string& address, const json::Value& command) {
    auto body = postBlueIris(address, json::write(command), {std::chrono::seconds(10), 4 << 20}, ctx);
    if (!body) return body.error();
    return decodeBlueIrisReply(*body);
}

}  // namespace sv
