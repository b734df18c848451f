/*
 * Sends one JSON POST to Blue Iris's /json endpoint under the caller's time and size limits.
 * postBlueIris returns the raw reply body, and decodeBlueIrisReply accepts only an object or null
 * from it.
 */
#include "connector/blueiris_http.h"

#include "http/client.h"

namespace sv {

Result<std::string> postBlueIris(const std::string& address, const std::string& body, const BlueIrisLimits& limits,
                                 std::stop_token stop) {
    http::ClientOptions opt;
    opt.timeLimit = limits.timeLimit;
    opt.maxBodyBytes = limits.maxReplyBytes;
    http::ClientRequest req;
    req.method = "POST";
    req.url = "http://" + address + "/json";
    req.headers.set("Content-Type", "application/json");
    req.body = body;
    auto res = http::send(opt, req, stop);
    if (!res) return res.error();
    return std::move(res->body);
}

Result<json::Value> decodeBlueIrisReply(const std::string& body) {
    auto v = json::parse(body);
    // A parse error and a non-object value give the same message; the parser's reason is not
    // passed on.
    if (!v || !(v->is_object() || v->is_null())) return Error("Blue Iris sent something unexpected");
    // Null becomes an empty object, so callers can always look up members.
    if (v->is_null()) return json::Value::object();
    return std::move(*v);
}

}  // namespace sv
