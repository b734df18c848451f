#pragma once
// A byte stream as the program uses it: loopback TCP sockets and overlay
// connections alike. All operations are blocking; close() may be called from
// any thread and wakes operations that are waiting.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "util/result.h"

namespace sv::net {

using Clock = std::chrono::steady_clock;

class Stream {
public:
    virtual ~Stream() = default;

    // Reads what has arrived, up to buf.size() bytes; 0 means the peer ended
    // its sending side.
    virtual Result<std::size_t> read(std::span<char> buf) = 0;
    // Writes all of data.
    virtual Result<void> write(std::span<const char> data) = 0;
    // Ends the sending side only; the peer reads the end of the stream and
    // reading from it goes on.
    virtual Result<void> closeWrite() = 0;
    // Ends both directions. Safe from any thread and more than once.
    virtual void close() = 0;
    // Reads and writes not done by the deadline fail with a Timeout error;
    // std::nullopt removes the deadline.
    virtual void setDeadline(std::optional<Clock::time_point> deadline) = 0;
    // "ip:port" of the other side, for messages.
    virtual std::string remoteAddr() const = 0;
};

class Listener {
public:
    virtual ~Listener() = default;
    // Waits for the next connection; fails once the listener is closed.
    virtual Result<std::unique_ptr<Stream>> accept() = 0;
    // Safe from any thread; pending accepts fail.
    virtual void close() = 0;
    // "ip:port" it listens on.
    virtual std::string addr() const = 0;
};

}  // namespace sv::net
