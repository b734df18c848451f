/*
 * Implements TCP streams and listeners on Boost.Asio, with error texts and socket options shaped
 * like Go's net package. Connects, accepts and deadline timers run on one detached I/O thread, and
 * results cross back to the waiting caller through a mutex and condition variable. Reads and
 * writes are blocking calls on the caller's thread. Closing a stream or letting its deadline pass
 * shuts the socket down to wake a blocked call, which then reports Closed or Timeout from atomic
 * flags. A generation counter lets only the newest deadline's timer expire a stream.
 */
#include "net/tcp.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>

namespace sv::net {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// One process-wide I/O thread runs connects, accepts and deadline timers.
// Reads and writes never go through it: they are plain blocking calls on the
// caller's thread. Never destroyed, so that it outlives static destruction.
struct IoThread {
    // Created for a single running thread. The work guard keeps run() from returning while no work
    // is queued.
    asio::io_context ctx{1};
    asio::executor_work_guard<asio::io_context::executor_type> guard{ctx.get_executor()};
    IoThread() {
        std::thread([this] { ctx.run(); }).detach();
    }
};

asio::io_context& ioContext() {
    // Function-local static initialization runs once, even when several threads make the first
    // call together.
    static IoThread* io = new IoThread;
    return io->ctx;
}

// Connected sockets move to a context that never runs: in the running one,
// the reactor would wake the I/O thread for every packet that arrives on
// them, though their reads and writes never use it.
tcp::socket park(tcp::socket s) {
#if defined(_WIN32)
    return s;  // completion ports wake nobody for blocking calls
#else
    // The socket moves by releasing its descriptor and assigning it to a new socket on the idle
    // context. If reading the local endpoint or releasing fails, the original socket is returned
    // as it is.
    static asio::io_context* parked = new asio::io_context(1);
    error_code ec;
    auto local = s.local_endpoint(ec);
    if (ec) return s;
    auto fd = s.release(ec);
    if (ec) return s;
    tcp::socket p(*parked);
    p.assign(local.protocol(), fd, ec);
    if (ec) {
        asio::detail::socket_ops::state_type state = 0;
        asio::detail::socket_ops::close(fd, state, true, ec);
    }
    return p;
#endif
}

// IPv6 hosts are bracketed so that the text splits back with splitHostPort: ::1 with port 80 gives
// "[::1]:80".
std::string endpointText(const tcp::endpoint& ep) {
    auto a = ep.address();
    std::string host = a.to_string();
    if (a.is_v6()) host = "[" + host + "]";
    return host + ":" + std::to_string(ep.port());
}

// Error texts as Go's syscall package prints them: lower case.
std::string errnoText(const error_code& ec) {
    if (ec == asio::error::timed_out) return "i/o timeout";
    std::string m = ec.message();
    // The first letter is lowered only when the second is not a capital. So "Connection refused"
    // becomes "connection refused", while a leading word in capitals such as "TCP" keeps its case.
    if (!m.empty() && m[0] >= 'A' && m[0] <= 'Z' && !(m.size() > 1 && m[1] >= 'A' && m[1] <= 'Z')) m[0] = char(m[0] - 'A' + 'a');
    return m;
}

Error closedError(const std::string& op) {
    return Error(op + ": use of closed network connection", ErrorKind::Closed);
}

Error timeoutError() { return Error("i/o timeout", ErrorKind::Timeout); }

// Splits "host:port" as Go's net.SplitHostPort does for the forms we accept.
Result<std::pair<std::string, std::string>> splitHostPort(const std::string& hp) {
    // "[::1]:8080" gives "::1" and "8080", "host:80" gives "host" and "80", and ":80" gives an
    // empty host. "::1:80" fails with too many colons, because an IPv6 address must be bracketed.
    auto missingPort = [&] { return Error("address " + hp + ": missing port in address"); };
    if (!hp.empty() && hp[0] == '[') {
        auto close = hp.find(']');
        if (close == std::string::npos) return Error("address " + hp + ": missing ']' in address");
        if (close + 1 == hp.size()) return missingPort();
        if (hp[close + 1] != ':') return Error("address " + hp + ": missing port in address");
        // close - 1 is the length between the brackets, and close + 2 skips "]:".
        return std::pair{hp.substr(1, close - 1), hp.substr(close + 2)};
    }
    auto colon = hp.rfind(':');
    if (colon == std::string::npos) return missingPort();
    if (hp.find(':') != colon) return Error("address " + hp + ": too many colons in address");
    return std::pair{hp.substr(0, colon), hp.substr(colon + 1)};
}

Result<std::uint16_t> parsePort(const std::string& hp, const std::string& port) {
    // At most five digits keep v far within unsigned range before the 65535 check. Signs, spaces
    // and empty ports are rejected. Leading zeros pass, so "00080" is 80.
    if (port.empty() || port.size() > 5) return Error("address " + hp + ": invalid port");
    unsigned v = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return Error("address " + hp + ": invalid port");
        v = v * 10 + unsigned(c - '0');
    }
    if (v > 65535) return Error("address " + hp + ": invalid port");
    return std::uint16_t(v);
}

// The socket options of a Go net.TCPConn: no Nagle delay, keep-alive probes
// after 15 s idle every 15 s, 9 of them.
void setGoOptions(tcp::socket& s) {
    // Each option is best effort, and failures are ignored. The keep-alive tuning is set only
    // where the platform defines the option.
    error_code ec;
    s.set_option(tcp::no_delay(true), ec);
    s.set_option(asio::socket_base::keep_alive(true), ec);
#if defined(TCP_KEEPIDLE)
    s.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>(15), ec);
#endif
#if defined(TCP_KEEPINTVL)
    s.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>(15), ec);
#endif
#if defined(TCP_KEEPCNT)
    s.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPCNT>(9), ec);
#endif
}

class TcpStream final : public Stream {
public:
    // The socket is parked first. The shared State is what close() and the timers reach, and
    // timers hold it only through a weak_ptr, so they never keep a destroyed stream's socket
    // alive.
    explicit TcpStream(tcp::socket sock) : s_(std::make_shared<State>(park(std::move(sock)))) {
        error_code ec;
        s_->sock.non_blocking(false, ec);  // the hot path is one plain blocking call
        auto local = s_->sock.local_endpoint(ec);
        auto remote = s_->sock.remote_endpoint(ec);
        remote_ = endpointText(remote);
        pair_ = "tcp " + endpointText(local) + "->" + remote_;
    }
    ~TcpStream() override { close(); }

    Result<std::size_t> read(std::span<char> buf) override {
        // closed and timedOut are checked before the call, to fail at once, and after it. wake()
        // ends a blocked call with a socket error, and that error must be reported as a close or
        // timeout instead.
        if (s_->closed) return closedError("read " + pair_);
        if (s_->timedOut) return timeoutError();
        error_code ec;
        std::size_t n = s_->sock.read_some(asio::buffer(buf.data(), buf.size()), ec);
        if (!ec) return n;
        if (s_->closed) return closedError("read " + pair_);
        if (s_->timedOut) return timeoutError();
        // End of file becomes a zero-byte read, which is how the interface signals that the peer
        // ended its sending side.
        if (ec == asio::error::eof) return std::size_t(0);
        return Error("read " + pair_ + ": " + errnoText(ec));
    }

    Result<void> write(std::span<const char> data) override {
        if (s_->closed) return closedError("write " + pair_);
        if (s_->timedOut) return timeoutError();
        error_code ec;
        // asio::write repeats until every byte is sent or an error occurs, which gives write-all
        // behaviour.
        asio::write(s_->sock, asio::buffer(data.data(), data.size()), ec);
        if (!ec) return {};
        if (s_->closed) return closedError("write " + pair_);
        if (s_->timedOut) return timeoutError();
        return Error("write " + pair_ + ": " + errnoText(ec));
    }

    Result<void> closeWrite() override {
        if (s_->closed) return closedError("close " + pair_);
        error_code ec;
        // Only the sending side is shut, so reads go on until the peer ends. An expired deadline
        // does not stop this call.
        s_->sock.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return Error("close " + pair_ + ": " + errnoText(ec));
        return {};
    }

    void close() override {
        // Raising gen under the lock makes any pending timer's generation stale, so expire()
        // ignores it. A second close returns early.
        std::lock_guard lock(s_->mu);
        if (s_->closed) return;
        s_->closed = true;
        ++s_->gen;
        s_->wake();
    }

    void setDeadline(std::optional<Clock::time_point> deadline) override {
        std::uint64_t gen;
        {
            std::lock_guard lock(s_->mu);
            // Every call takes a new generation, even one that returns early, so all earlier
            // timers become harmless. Once timedOut is set it stays set, and later deadlines,
            // nullopt included, do not clear it.
            gen = ++s_->gen;
            if (s_->closed || s_->timedOut) return;
            // A deadline already past expires at once on this thread, without a timer.
            if (deadline && *deadline <= Clock::now()) {
                s_->timedOut = true;
                s_->wake();
                return;
            }
        }
        // Timers live on the I/O thread only; a newer deadline (a higher
        // generation) makes an older timer harmless even if it fires.
        asio::post(ioContext(), [w = std::weak_ptr<State>(s_), gen, deadline] {
            auto s = w.lock();
            if (!s) return;
            // Cancelling the previous timer makes its handler receive an error and return. A
            // nullopt deadline stops here, with no new timer.
            if (s->timer) s->timer->cancel();
            s->timer.reset();
            if (!deadline) return;
            auto t = std::make_shared<asio::steady_timer>(ioContext(), *deadline);
            s->timer = t;
            // The handler captures t, so the timer lives until the handler runs. It captures w, so
            // it does not keep State alive.
            t->async_wait([w, gen, t](const error_code& ec) {
                if (ec) return;
                if (auto s = w.lock()) s->expire(gen);
            });
        });
    }

    std::string remoteAddr() const override { return remote_; }

private:
    struct State {
        explicit State(tcp::socket s) : sock(std::move(s)) {}
        tcp::socket sock;
        std::mutex mu;
        std::uint64_t gen = 0;  // guarded by mu
        std::atomic<bool> timedOut{false};
        std::atomic<bool> closed{false};
        std::shared_ptr<asio::steady_timer> timer;  // I/O thread only

        // Wakes blocked reads and writes; they then see closed or timedOut.
        void wake() {
            error_code ec;
            // Shutting down both directions makes a blocking read or write on another thread
            // return with an error. On Windows, pending I/O on the handle is also cancelled.
            sock.shutdown(tcp::socket::shutdown_both, ec);
#if defined(_WIN32)
            ::CancelIoEx(reinterpret_cast<HANDLE>(static_cast<SOCKET>(sock.native_handle())), nullptr);
#endif
        }
        void expire(std::uint64_t g) {
            std::lock_guard lock(mu);
            // Only the timer of the latest setDeadline acts. After two calls gen is 2, and a timer
            // from the first call that carries 1 is ignored.
            if (g != gen || closed || timedOut) return;
            timedOut = true;
            wake();
        }
    };

    std::shared_ptr<State> s_;
    std::string remote_;
    std::string pair_;  // "tcp local->remote", for messages
};

// One connection attempt, driven on the I/O thread; the caller waits for it.
struct DialOp : std::enable_shared_from_this<DialOp> {
    // Held through shared_ptr by the caller and by every pending handler, so it lives until the
    // last of them is done.
    DialOp(std::string hp, std::string host, std::string port)
        : hostPort(std::move(hp)), host(std::move(host)), port(std::move(port)),
          resolver(ioContext()), sock(ioContext()), timer(ioContext()) {}

    enum class End { Connected, Failed, TimedOut, Canceled };

    std::string hostPort, host, port;
    tcp::resolver resolver;
    tcp::socket sock;
    asio::steady_timer timer;
    std::vector<tcp::endpoint> endpoints;
    std::string lastAddr;  // the address of the last attempt, for messages

    std::mutex mu;
    std::condition_variable cv;
    bool done = false;  // written on the I/O thread under mu
    End end = End::Failed;
    std::string errText;

    // I/O thread only.
    void start(std::chrono::milliseconds limit) {
        auto self = shared_from_this();
        // A limit of zero or less means no time limit. When finish() cancels the timer, its
        // handler gets an error and does nothing.
        if (limit.count() > 0) {
            timer.expires_after(limit);
            timer.async_wait([self](const error_code& ec) {
                if (!ec) self->finish(End::TimedOut, "");
            });
        }
        error_code ec;
        auto addr = asio::ip::make_address(host, ec);
        std::uint16_t p = 0;
        // Only digits arrive here, because dialTcp passes the parsed port turned back into text.
        for (char c : port) p = std::uint16_t(p * 10 + (c - '0'));
        // A literal IP address skips the resolver and is tried as the only endpoint.
        if (!ec) {
            endpoints.emplace_back(addr, p);
            connectNext(0);
            return;
        }
        resolver.async_resolve(host, port, [self](const error_code& ec, tcp::resolver::results_type res) {
            // A timeout or cancel may finish the operation first; any later handler then does
            // nothing.
            if (self->isDone()) return;
            if (ec) {
                std::string why = ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again
                                      ? "no such host"
                                      : errnoText(ec);
                self->finish(End::Failed, "dial tcp: lookup " + self->host + ": " + why);
                return;
            }
            for (const auto& e : res) self->endpoints.push_back(e.endpoint());
            if (self->endpoints.empty()) {
                self->finish(End::Failed, "dial tcp: lookup " + self->host + ": no such host");
                return;
            }
            self->connectNext(0);
        });
    }

    // Tries the endpoints in resolver order and reopens the socket for each one, since address
    // families can differ. A failed connect moves on to the next endpoint, and only the last error
    // is reported.
    void connectNext(std::size_t i) {
        auto self = shared_from_this();
        const auto& ep = endpoints[i];
        lastAddr = endpointText(ep);
        error_code ec;
        if (sock.is_open()) sock.close(ec);
        sock.open(ep.protocol(), ec);
        if (ec) {
            finish(End::Failed, "dial tcp " + lastAddr + ": socket: " + errnoText(ec));
            return;
        }
        sock.async_connect(ep, [self, i](const error_code& ec) {
            if (self->isDone()) return;
            if (!ec) {
                self->finish(End::Connected, "");
                return;
            }
            if (i + 1 < self->endpoints.size()) {
                self->connectNext(i + 1);
                return;
            }
            self->finish(End::Failed, "dial tcp " + self->lastAddr + ": connect: " + errnoText(ec));
        });
    }

    bool isDone() {
        std::lock_guard lock(mu);
        return done;
    }

    // The first call wins and later calls return at once, so a connect that completes while a
    // timeout fires yields one result. On success the socket stays open for the waiting caller; on
    // any other end it is closed.
    void finish(End e, std::string text) {
        {
            std::lock_guard lock(mu);
            if (done) return;
            done = true;
            end = e;
            errText = std::move(text);
        }
        error_code ec;
        timer.cancel();
        resolver.cancel();
        if (e != End::Connected) sock.close(ec);
        cv.notify_all();
    }

    // The address part of timeout and cancel messages: the address being
    // tried, else what the caller asked for.
    std::string addrForMessage() {
        // A resolve that times out before any connect reports the caller's "host:443". A stalled
        // connect reports the endpoint being tried, such as "[::1]:443".
        return lastAddr.empty() ? hostPort : lastAddr;
    }
};

class TcpListener final : public Listener {
public:
    TcpListener(tcp::acceptor a, std::string addr) : s_(std::make_shared<State>(std::move(a))), addr_(std::move(addr)) {}
    ~TcpListener() override {
        // The acceptor is only ever touched on the I/O thread; hand it over.
        asio::post(ioContext(), [s = std::move(s_)] {
            error_code ec;
            s->acceptor.close(ec);
        });
    }

    // Each call posts one async_accept and blocks until it completes. A close() in the meantime
    // closes the acceptor, which ends the wait with an error that is reported as Closed.
    Result<std::unique_ptr<Stream>> accept() override {
        struct Wait {
            std::mutex mu;
            std::condition_variable cv;
            bool done = false;
            error_code ec;
            std::optional<tcp::socket> sock;
        };
        auto w = std::make_shared<Wait>();
        if (s_->closed) return closedError("accept tcp " + addr_);
        asio::post(ioContext(), [s = s_, w] {
            s->acceptor.async_accept([s, w](const error_code& ec, tcp::socket sock) {
                std::lock_guard lock(w->mu);
                w->ec = ec;
                if (!ec) w->sock.emplace(std::move(sock));
                w->done = true;
                w->cv.notify_all();
            });
        });
        std::unique_lock lock(w->mu);
        w->cv.wait(lock, [&] { return w->done; });
        // A connection accepted in a race with close() is closed instead of being returned.
        if (s_->closed) {
            if (w->sock) {
                error_code ec;
                w->sock->close(ec);
            }
            return closedError("accept tcp " + addr_);
        }
        if (w->ec) {
            // Out of handles or memory, or a connection that died in the
            // queue: the listener itself is fine.
            const auto& ec = w->ec;
            bool temporary = ec == boost::system::errc::too_many_files_open || ec == boost::system::errc::too_many_files_open_in_system ||
                             ec == boost::system::errc::no_buffer_space || ec == boost::system::errc::not_enough_memory ||
                             ec == boost::system::errc::connection_aborted;
            return Error("accept tcp " + addr_ + ": " + errnoText(ec),
                         temporary ? ErrorKind::Temporary : ErrorKind::Other);
        }
        setGoOptions(*w->sock);
        return std::unique_ptr<Stream>(std::make_unique<TcpStream>(std::move(*w->sock)));
    }

    void close() override {
        // exchange lets only the first caller post the acceptor close.
        if (s_->closed.exchange(true)) return;
        asio::post(ioContext(), [s = s_] {
            error_code ec;
            s->acceptor.close(ec);
        });
    }

    std::string addr() const override { return addr_; }

private:
    struct State {
        explicit State(tcp::acceptor a) : acceptor(std::move(a)) {}
        tcp::acceptor acceptor;  // I/O thread only, once listening
        std::atomic<bool> closed{false};
    };
    std::shared_ptr<State> s_;
    std::string addr_;
};

}  // namespace

// An empty host dials localhost. The wait ends only after finish() has run, through a connect, a
// failure, a timeout or a stop request. The stop_callback posts the cancel, so this finish, like
// every other, runs on the I/O thread.
Result<std::unique_ptr<Stream>> dialTcp(const std::string& hostPort, std::chrono::milliseconds timeLimit,
                                        std::stop_token stop) {
    auto parts = splitHostPort(hostPort);
    if (!parts) return Error::withContext("dial tcp", parts.error());
    auto port = parsePort(hostPort, parts->second);
    if (!port) return Error::withContext("dial tcp", port.error());
    std::string host = parts->first.empty() ? "localhost" : parts->first;

    auto op = std::make_shared<DialOp>(hostPort, host, std::to_string(*port));
    asio::post(ioContext(), [op, timeLimit] { op->start(timeLimit); });
    std::stop_callback onStop(stop, [op] {
        asio::post(ioContext(), [op] { op->finish(DialOp::End::Canceled, ""); });
    });
    std::unique_lock lock(op->mu);
    op->cv.wait(lock, [&] { return op->done; });
    switch (op->end) {
    case DialOp::End::Connected:
        break;
    case DialOp::End::Failed:
        return Error(op->errText, op->errText.find("connection refused") != std::string::npos ? ErrorKind::Refused
                                                                                               : ErrorKind::Other);
    case DialOp::End::TimedOut:
        return Error("dial tcp " + op->addrForMessage() + ": i/o timeout", ErrorKind::Timeout);
    case DialOp::End::Canceled:
        return Error("dial tcp " + op->addrForMessage() + ": operation was canceled", ErrorKind::Canceled);
    }
    // Connected: the I/O thread is done with the socket once `done` is set.
    setGoOptions(op->sock);
    return std::unique_ptr<Stream>(std::make_unique<TcpStream>(std::move(op->sock)));
}

Result<std::unique_ptr<Listener>> listenTcp(const std::string& ipPort) {
    auto fail = [&](const std::string& what, const error_code& ec) {
        return Error("listen tcp " + ipPort + ": " + what + errnoText(ec));
    };
    auto parts = splitHostPort(ipPort);
    if (!parts) return Error::withContext("listen tcp", parts.error());
    auto port = parsePort(ipPort, parts->second);
    if (!port) return Error::withContext("listen tcp", port.error());
    error_code ec;
    asio::ip::address ip = asio::ip::address_v4::any();
    if (!parts->first.empty()) {
        ip = asio::ip::make_address(parts->first, ec);
        if (ec) return Error("listen tcp " + ipPort + ": address " + parts->first + ": not an IP address");
    }
    tcp::endpoint ep(ip, *port);
    // The acceptor belongs to the I/O context, so later async_accept calls complete on that
    // thread.
    tcp::acceptor a(ioContext());
    a.open(ep.protocol(), ec);
    if (ec) return fail("socket: ", ec);
#if !defined(_WIN32)
    // As Go does on Unix: a restarted server may bind while old connections
    // linger in TIME_WAIT. On Windows this option would allow port stealing.
    a.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    a.bind(ep, ec);
    if (ec) return fail("bind: ", ec);
    a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail("listen: ", ec);
    // The address is read back from the socket, so a requested port 0 reports the port the system
    // chose.
    auto local = a.local_endpoint(ec);
    if (ec) return fail("getsockname: ", ec);
    return std::unique_ptr<Listener>(std::make_unique<TcpListener>(std::move(a), endpointText(local)));
}

}  // namespace sv::net
