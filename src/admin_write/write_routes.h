#pragma once
// The four write-side routes of the admin API, each bound to one Connector
// by Connector::addWriteHandlers.
#include <chrono>
#include <string>

#include "connector/connector.h"
#include "http/headers.h"

namespace sv {

// POST /sorvane/v1/registry/set: {"path": ..., "values": {...}}.
void serveSet(Connector& c, const http::Request& r, http::Response& w);
// /sorvane/v1/backups, any method: {"backups": [...]}, newest first.
void serveBackups(Connector& c, const http::Request& r, http::Response& w);
// POST /sorvane/v1/backups/restore?name=<backup file>.
void serveRestore(Connector& c, const http::Request& r, http::Response& w);
// POST /sorvane/v1/blueiris/restart; answers once Blue Iris runs again.
void serveRestart(Connector& c, const http::Request& r, http::Response& w);

// Go's Duration.Round(time.Second): halves away from zero.
std::chrono::nanoseconds roundToSecond(std::chrono::nanoseconds d);

}  // namespace sv
