#include "http/server.h"

namespace sv::http {

void serveConn(net::Stream& conn, const Handler&, const ServerOptions&) { conn.close(); }

Error serve(net::Listener&, Handler, ServerOptions, TaskGroup&) { return Error("not implemented yet"); }

}  // namespace sv::http
