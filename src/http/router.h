#pragma once
// A request router with the matching rules of Go's ServeMux (1.22 patterns):
// "/exact/path", "/subtree/" (it and everything below), "/" (everything) and
// "METHOD /path" (GET also serves HEAD). The most specific pattern wins;
// paths that only other methods' patterns match get 405 with an Allow header;
// no match gets 404 "404 page not found".
#include <memory>
#include <string>

#include "http/headers.h"

namespace sv::http {

// Copies share their routes.
class Router {
public:
    Router();
    // A duplicate or malformed pattern is a programming error and aborts.
    void handle(std::string pattern, Handler h);
    void serve(const Request& r, Response& w) const;
    // A Handler that calls serve; it keeps the routes alive.
    Handler handler() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace sv::http
