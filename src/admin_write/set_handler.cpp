/*
 * Serves the settings write route. A POST body is decoded into a path and values, the path is
 * trimmed of slashes, backslashes and spaces, and the result goes to setRegistry. Decode and write
 * failures both answer 400.
 */
#include "admin/write_json.h"
#include "admin_write/set_body.h"
#include "admin_write/set_registry.h"
#include "admin_write/write_routes.h"
#include "http/error.h"

namespace sv {

void serveSet(Connector& c, const http::Request& r, http::Response& w) {
    if (r.method != "POST") return http::replyError(w, "POST only", 405);
    auto req = decodeSetBody(r.body);
    if (!req) return http::replyError(w, "bad request: " + req.error().text(), 400);
    auto reply = c.setRegistry(trimPath(req->Path), req->Values);
    if (!reply) return http::replyError(w, reply.error().text(), 400);
    writeJSON(w, toJSON(*reply));
}

}  // namespace sv
