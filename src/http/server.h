#pragma once
// An HTTP/1.1 server over any sv::net::Stream.
#include <chrono>
#include <cstddef>

#include "http/headers.h"
#include "net/stream.h"
#include "util/result.h"
#include "util/tasks.h"

namespace sv::http {

struct ServerOptions {
    std::chrono::milliseconds readHeaderTimeout{0};  // 0: none. Applies to reading each request's header.
    std::size_t maxBodyBytes = 8 << 20;              // larger bodies: 413, connection closed
};

// Serves requests on one connection until the peer closes it or a request
// asks to close (keep-alive as HTTP/1.1 says). A bad request gets "400 Bad
// Request" and ends the connection. Replies carry Content-Length and Date;
// HEAD replies have the GET reply's headers and no body. Closes the stream.
void serveConn(net::Stream& conn, const Handler& h, const ServerOptions& opt);

// Accepts connections until accept fails, serving each on a task of `tasks`;
// returns accept's error. The listener stays open.
Error serve(net::Listener& l, Handler h, ServerOptions opt, TaskGroup& tasks);

}  // namespace sv::http
