#pragma once
// The program's HTTP client: plain http, one connection per request.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "http/headers.h"
#include "net/stream.h"
#include "util/result.h"

namespace sv::http {

using Dialer = std::function<Result<std::unique_ptr<net::Stream>>(std::stop_token, const std::string& hostPort,
                                                                   std::chrono::milliseconds timeLimit)>;

struct ClientOptions {
    std::chrono::milliseconds timeLimit{0};  // the whole exchange: connect, send, headers, body. 0: none
    std::size_t maxBodyBytes = 0;            // read at most this much of the reply body; 0: no limit
    Dialer dialer;                           // empty: net::dialTcp
};

struct ClientRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
};

struct ClientResponse {
    int status = 0;
    Headers headers;
    std::string body;
    bool truncated = false;  // the body was cut at maxBodyBytes, or the read failed part way (body = what arrived)
};

// url: "http://host:port/path?query". Sends Host, User-Agent
// "Go-http-client/1.1", Content-Length and "Connection: close". Errors name
// the request as Go's client does: `Post "http://127.0.0.1:81/json": dial tcp
// 127.0.0.1:81: connect: connection refused`; the time limit gives `...:
// context deadline exceeded (Client.Timeout exceeded while awaiting headers)`
// (Timeout), a stop request `...: context canceled` (Canceled). A failure while
// reading the body is no error: the reply comes back truncated. Thread-safe.
Result<ClientResponse> send(const ClientOptions& opt, const ClientRequest& req, std::stop_token stop = {});

}  // namespace sv::http
