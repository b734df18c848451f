/*
 * Binds the four write routes on the router to this Connector. Each handler captures this, so the
 * connector has to outlive the router's use of them.
 */
#include "admin_write/write_routes.h"

namespace sv {

void Connector::addWriteHandlers(http::Router& inner) {
    inner.handle("/sorvane/v1/registry/set", [this](const http::Request& r, http::Response& w) { serveSet(*this, r, w); });
    inner.handle("/sorvane/v1/backups", [this](const http::Request& r, http::Response& w) { serveBackups(*this, r, w); });
    inner.handle("/sorvane/v1/backups/restore",
                 [this](const http::Request& r, http::Response& w) { serveRestore(*this, r, w); });
    inner.handle("/sorvane/v1/blueiris/restart",
                 [this](const http::Request& r, http::Response& w) { serveRestart(*this, r, w); });
}

}  // namespace sv
