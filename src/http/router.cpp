#include "http/router.h"

#include "http/error.h"

namespace sv::http {

struct Router::Impl {};

Router::Router() : impl_(std::make_shared<Impl>()) {}
void Router::handle(std::string, Handler) {}
void Router::serve(const Request&, Response& w) const { replyError(w, "404 page not found", 404); }
Handler Router::handler() const {
    auto self = *this;
    return [self](const Request& r, Response& w) { self.serve(r, w); };
}

}  // namespace sv::http
