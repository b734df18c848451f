#pragma once
#include <string_view>

#include "connector/connector.h"
#include "http/headers.h"
#include "net/stream.h"
#include "util/tasks.h"

namespace sv {

// The status server's handler: "/status.json" gives the snapshot as JSON,
// every other path the page. Only requests addressed to the loopback name are
// answered, so that a web page that rebinds its domain to 127.0.0.1 cannot
// read the pairing key.
http::Handler statusHandler(Connector& c);

// True for a Host header naming the loopback address: 127.0.0.1, localhost or
// [::1], with or without a port.
bool isLoopbackHost(std::string_view host);

// Serves the status handler on an open listener until accepting fails.
Error serveStatusOn(Connector& c, net::Listener& listener, TaskGroup& tasks);

}  // namespace sv
