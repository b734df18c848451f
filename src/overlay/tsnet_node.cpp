/*
 * Implements the overlay node on top of the C binding's integer handles. Each call passes a handle
 * and out-parameters, compares the returned code with SVO_OK, and turns any other code into an
 * Error whose kind comes from that code. Connections and listeners wrap their own handles: their
 * close() only goes to the binding's close call, and their destructors free the handles. The node
 * owns a heap-held LogTarget whose address is handed to the binding, so log lines from the
 * binding's threads reach the configured log function. Status arrives as JSON text and is parsed
 * into NodeStatus.
 */
#include "overlay/tsnet_node.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "json/json.h"
#include "libsvo.h"

namespace sv::overlay {

// The log function as the binding's threads reach it; one line at a time.
struct TsnetNode::LogTarget {
    // Held around each call of logf, so deliveries from different binding threads never run logf
    // at the same time.
    std::mutex mu;
    LogFunc logf;
};

namespace {

// Callback given to svo_node_new with log_.get() as ctx. The line comes with a length rather than
// a terminator, and with len 0 the pointer may be null, so an empty literal stands in for it.
extern "C" void deliverLogLine(void* ctx, const char* line, size_t len) {
    auto* target = static_cast<TsnetNode::LogTarget*>(ctx);
    try {
        std::lock_guard lock(target->mu);
        // A node configured without a log function drops every line here.
        if (target->logf) target->logf(std::string_view(len ? line : "", len));
    } catch (...) {
        // Nothing may unwind into Go; a lost line is better than a crash.
    }
}

// Takes over the binding's error text and frees it.
Error bindingError(int code, char* text) {
    // A null text gets a generic message, and the text is freed only after it has been copied into
    // msg.
    std::string msg = text ? text : "overlay binding error";
    if (text) svo_free(text);
    // Codes not listed, including unknown ones, map to ErrorKind::Other.
    ErrorKind kind = ErrorKind::Other;
    switch (code) {
        case SVO_ERR_TIMEOUT: kind = ErrorKind::Timeout; break;
        case SVO_ERR_CANCELED: kind = ErrorKind::Canceled; break;
        case SVO_ERR_CLOSED: kind = ErrorKind::Closed; break;
        case SVO_ERR_NOT_FOUND: kind = ErrorKind::NotFound; break;
        case SVO_ERR_REFUSED: kind = ErrorKind::Refused; break;
        default: break;
    }
    return Error(std::move(msg), kind);
}

// Copies a string allocated by the binding and frees it. A null pointer yields an empty string.
std::string takeString(char* s) {
    std::string out = s ? s : "";
    if (s) svo_free(s);
    return out;
}

// Owns one binding connection handle. close() goes to svo_conn_close, while only the destructor
// frees the handle, so a closed stream keeps its handle until it is destroyed. The remote address
// is fetched once at construction and cached.
class TsnetStream : public net::Stream {
public:
    explicit TsnetStream(long long h) : h_(h), remote_(takeString(svo_conn_remote_addr(h))) {}
    ~TsnetStream() override { svo_conn_free(h_); }

    Result<std::size_t> read(std::span<char> buf) override {
        size_t got = 0;
        char* err = nullptr;
        // got receives the byte count. err is set only on failure and is handed to bindingError,
        // which frees it.
        int code = svo_conn_read(h_, buf.data(), buf.size(), &got, &err);
        if (code != SVO_OK) return bindingError(code, err);
        return std::size_t(got);
    }
    Result<void> write(std::span<const char> data) override {
        char* err = nullptr;
        // The const_cast only fits the C signature's char* parameter.
        int code = svo_conn_write(h_, const_cast<char*>(data.data()), data.size(), &err);
        if (code != SVO_OK) return bindingError(code, err);
        return {};
    }
    Result<void> closeWrite() override {
        char* err = nullptr;
        int code = svo_conn_close_write(h_, &err);
        if (code != SVO_OK) return bindingError(code, err);
        return {};
    }
    void close() override { svo_conn_close(h_); }
    void setDeadline(std::optional<net::Clock::time_point> deadline) override {
        // An empty deadline is sent as flag 0 with a zero duration.
        if (!deadline) {
            svo_conn_set_deadline(h_, 0, 0);
            return;
        }
        // Far deadlines are clamped so that the nanosecond count cannot overflow.
        auto left = std::min<net::Clock::duration>(*deadline - net::Clock::now(), std::chrono::hours(24 * 365));
        // The deadline is sent as flag 1 plus the time left from now in nanoseconds, so a deadline
        // already past gives a negative count. A deadline two years out is clamped to 365 days,
        // about 3.2e16 ns, which is well inside a 64-bit count.
        svo_conn_set_deadline(h_, 1, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    }
    std::string remoteAddr() const override { return remote_; }

private:
    long long h_;
    std::string remote_;
};

// Follows the same ownership as TsnetStream: close() goes to svo_listener_close, the destructor
// frees the handle, and the address is read once at construction.
class TsnetListener : public net::Listener {
public:
    explicit TsnetListener(long long h) : h_(h), addr_(takeString(svo_listener_addr(h))) {}
    ~TsnetListener() override { svo_listener_free(h_); }

    Result<std::unique_ptr<net::Stream>> accept() override {
        long long conn = 0;
        char* err = nullptr;
        // Each accepted connection comes back as a fresh handle, which the new TsnetStream then
        // owns.
        int code = svo_listener_accept(h_, &conn, &err);
        if (code != SVO_OK) return bindingError(code, err);
        return std::unique_ptr<net::Stream>(std::make_unique<TsnetStream>(conn));
    }
    void close() override { svo_listener_close(h_); }
    std::string addr() const override { return addr_; }

private:
    long long h_;
    std::string addr_;
};

// Missing keys fall back to empty strings, empty lists or false, so a partial document still
// yields a NodeStatus. Any exception thrown while reading values becomes an error prefixed
// "overlay status: ".
Result<NodeStatus> parseStatus(const std::string& text) {
    auto parsed = json::parse(text);
    if (!parsed) return Error::withContext("overlay status", parsed.error());
    try {
        const json::Value& j = *parsed;
        NodeStatus st;
        st.backendState = j.value("backendState", "");
        st.authURL = j.value("authURL", "");
        st.ips = j.value("ips", std::vector<std::string>{});
        st.userLoginName = j.value("userLoginName", "");
        // Each array element becomes one PeerStatus, kept in array order.
        for (const auto& p : j.value("peers", json::Value::array())) {
            PeerStatus ps;
            ps.hostName = p.value("hostName", "");
            ps.dnsName = p.value("dnsName", "");
            ps.ips = p.value("ips", std::vector<std::string>{});
            ps.online = p.value("online", false);
            ps.relay = p.value("relay", "");
            ps.curAddr = p.value("curAddr", "");
            st.peers.push_back(std::move(ps));
        }
        return st;
    } catch (const std::exception& e) {
        return Error(std::string("overlay status: ") + e.what());
    }
}

}  // namespace

// log_ is created before its address goes to svo_node_new, and being heap-held it keeps that
// address for the node's whole life. The const_casts only fit the C signature.
TsnetNode::TsnetNode(const Config& cfg) : log_(std::make_unique<LogTarget>()) {
    log_->logf = cfg.logf;
    handle_ = svo_node_new(const_cast<char*>(cfg.dir.c_str()), const_cast<char*>(cfg.hostname.c_str()),
                           const_cast<char*>(cfg.controlURL.c_str()), &deliverLogLine, log_.get());
}

TsnetNode::~TsnetNode() {
    // Returns only once no log line is being delivered, so log_ may go.
    svo_node_free(handle_);
}

Result<void> TsnetNode::start() {
    char* err = nullptr;
    int code = svo_node_start(handle_, &err);
    if (code != SVO_OK) return bindingError(code, err);
    return {};
}

Result<std::unique_ptr<net::Listener>> TsnetNode::listen(const std::string& network, const std::string& address) {
    long long ln = 0;
    char* err = nullptr;
    int code = svo_node_listen(handle_, const_cast<char*>(network.c_str()), const_cast<char*>(address.c_str()), &ln,
                               &err);
    if (code != SVO_OK) return bindingError(code, err);
    return std::unique_ptr<net::Listener>(std::make_unique<TsnetListener>(ln));
}

Result<NodeStatus> TsnetNode::status(std::chrono::milliseconds timeLimit) {
    char* json = nullptr;
    char* err = nullptr;
    // The time limit goes over as a count of milliseconds. On success json holds binding-allocated
    // text, which takeString copies and frees before parsing.
    int code = svo_node_status(handle_, timeLimit.count(), &json, &err);
    if (code != SVO_OK) return bindingError(code, err);
    return parseStatus(takeString(json));
}

Result<std::unique_ptr<net::Stream>> TsnetNode::dial(std::stop_token stop, const std::string& network,
                                                     const std::string& address,
                                                     std::chrono::milliseconds timeLimit) {
    // A fresh cancel token carries the stop_token across to the binding: while the dial blocks, a
    // stop request fires the token from the thread that requested the stop.
    long long token = svo_cancel_new();
    long long conn = 0;
    char* err = nullptr;
    int code;
    {
        // Scoped to the dial call alone. If stop was already requested, the callback runs at once
        // on this thread, and destroying it waits for a callback running on another thread, so
        // svo_cancel_fire cannot overlap svo_cancel_free.
        std::stop_callback onStop(stop, [token] { svo_cancel_fire(token); });
        code = svo_node_dial(handle_, const_cast<char*>(network.c_str()), const_cast<char*>(address.c_str()),
                             timeLimit.count(), token, &conn, &err);
    }
    // Freed on every path, before the code is even checked.
    svo_cancel_free(token);
    if (code != SVO_OK) return bindingError(code, err);
    return std::unique_ptr<net::Stream>(std::make_unique<TsnetStream>(conn));
}

void TsnetNode::close() { svo_node_close(handle_); }

}  // namespace sv::overlay
