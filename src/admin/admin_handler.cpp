#include "connector/connector.h"
#include "http/router.h"

namespace sv {

// The admin port's router. Its routes arrive with the admin endpoints; until
// then every path answers the router's not-found reply.
http::Handler Connector::adminHandler() {
    auto inner = std::make_shared<http::Router>();
    return inner->handler();
}

}  // namespace sv
