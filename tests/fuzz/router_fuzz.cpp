// The admin API's two-level router shape on any method and target: every
// request ends in a handler, a redirect to a clean path or an error reply.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "admin/query.h"
#include "http/router.h"
#include "http/wire.h"

namespace {

using sv::http::Handler;
using sv::http::Request;
using sv::http::Response;
using sv::http::Router;

// Each handler answers 200 and writes its own pattern into X-Route, so a 200 without that header
// means no registered handler produced the reply.
Handler marks(std::string name) {
    return [name](const Request&, Response& w) {
        w.status = 200;
        w.headers.set("X-Route", name);
    };
}

// The router tree is built once, on the first call, through a function-local static, and every
// later fuzz run reuses it.
const Handler& admin() {
    static const Handler h = [] {
        Router inner;
        for (const char* p : {"/sorvane/v1/info", "/sorvane/v1/registry", "/sorvane/v1/registry/set",
                              "/sorvane/v1/backups", "/sorvane/v1/backups/restore", "/sorvane/v1/blueiris/restart"})
            inner.handle(p, marks(p));
        // The push routes carry a method prefix, so a known path asked for with another method can
        // end in 405, which must carry an Allow header.
        Router push;
        push.handle("PUT /sorvane/v1/push/phone", marks("PUT /sorvane/v1/push/phone"));
        push.handle("GET /sorvane/v1/push/phone", marks("GET /sorvane/v1/push/phone"));
        push.handle("DELETE /sorvane/v1/push/phone", marks("DELETE /sorvane/v1/push/phone"));
        push.handle("POST /sorvane/v1/push/test", marks("POST /sorvane/v1/push/test"));
        // There are two levels: the outer router hands each request to either the push router or
        // the inner router.
        Router outer;
        outer.handle("/sorvane/v1/push/", push.handler());
        outer.handle("/", inner.handler());
        return outer.handler();
    }();
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    // "METHOD target", as a request line carries them.
    auto space = input.find(' ');
    // An input with no space cannot be split into a method and a target, so it is skipped.
    if (space == std::string::npos) return 0;
    Request r;
    r.method = input.substr(0, space);
    r.target = input.substr(space + 1);
    std::string path = r.target;
    auto q = path.find('?');
    // The query is cut off before decoding, so an escaped "?" in the path stays part of the path.
    if (q != std::string::npos) {
        r.rawQuery = path.substr(q + 1);
        path.resize(q);
    }
    auto decoded = sv::http::unescapePath(path);
    if (!decoded) return 0;  // the server answers 400 before routing
    r.path = *decoded;
    (void)sv::queryValue(r.rawQuery, "path");
    (void)sv::queryValue(r.rawQuery, "name");

    Response w;
    admin()(r, w);
    // The allowed outcomes are 200 from a marks handler, a 307 whose Location starts with "/", a
    // 405 with Allow, 400 or 404; any other status aborts.
    switch (w.status) {
        case 200:
            if (w.headers.get("X-Route").empty()) std::abort();
            break;
        case 307:
            if (w.headers.get("Location").empty() || w.headers.get("Location")[0] != '/') std::abort();
            break;
        case 405:
            if (w.headers.get("Allow").empty()) std::abort();
            break;
        case 400:
        case 404:
            break;
        default:
            std::abort();
    }
    return 0;
}
