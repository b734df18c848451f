#pragma once
// The phone endpoints' router without its guard (Connector::pushHandler puts
// the any-login guard in front of it).
#include "http/headers.h"

namespace sv {

class Connector;

http::Handler pushRouter(Connector& c);

}  // namespace sv
