#include "admin/endpoints.h"
#include "connector/connector.h"
#include "http/router.h"

namespace sv {

// Two levels: the push endpoints carry their own any-login guard; everything
// else, unrouted paths included, sits behind the administrator guard, so no
// path answers without Blue Iris credentials.
http::Handler Connector::adminHandler() {
    http::Router inner;
    inner.handle("/sorvane/v1/info", infoHandler(*this));
    inner.handle("/sorvane/v1/registry", registryHandler(Slots.readRegistry));
    addWriteHandlers(inner);

    http::Router outer;
    outer.handle("/sorvane/v1/push/", pushHandler());
    outer.handle("/", requireBlueIris(inner.handler(), true));
    return outer.handler();
}

}  // namespace sv
