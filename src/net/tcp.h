#pragma once
// TCP connections and listeners as sv::net streams. Reads and writes are plain
// blocking socket calls; deadlines and close() wake them by shutting the socket
// down from another thread, so a stream that timed out stays unusable.
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include "net/stream.h"
#include "util/result.h"

namespace sv::net {

// Connects to "host:port" (host a name or an IP literal, IPv6 in brackets)
// within timeLimit (0: no limit of our own); a stop request on `stop` aborts
// it with a Canceled error. Error texts follow Go's net package:
// "dial tcp 127.0.0.1:81: connect: connection refused" (Refused),
// "dial tcp 127.0.0.1:81: i/o timeout" (Timeout).
Result<std::unique_ptr<Stream>> dialTcp(const std::string& hostPort, std::chrono::milliseconds timeLimit,
                                        std::stop_token stop = {});

// Listens on "ip:port"; port 0 picks a free one, which addr() tells.
Result<std::unique_ptr<Listener>> listenTcp(const std::string& ipPort);

}  // namespace sv::net
