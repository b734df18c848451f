/*
 * Runs HTTP/1.1 connections on a net::Stream, using Beast's parser through StreamAdapter.
 * serveConn loops per request: it reads the header under the optional deadline, checks Host and
 * the target, answers Expect, reads the body, calls the handler and writes the reply it builds
 * itself with serializeReply. A flat_buffer kept across iterations holds bytes already read for
 * the next pipelined request. The Next value records whether the loop continues, ends quietly, or
 * ends by draining the peer after an error reply. serve accepts connections with growing pauses on
 * temporary errors and runs each one on a task, all sharing one handler.
 */
#include "http/server.h"

#include <thread>

#include <algorithm>
#include <cstdio>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "http/error.h"
#include "http/stream_adapter.h"
#include "http/wire.h"

namespace sv::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using boost::system::error_code;

namespace {

// Go's DefaultMaxHeaderBytes plus the slack its reader allows.
constexpr std::size_t maxHeaderBytes = (1 << 20) + 4096;

// The result is discarded; this is used for replies written just before the connection ends.
void writeAll(net::Stream& c, std::string_view s) { (void)c.write(std::span<const char>(s.data(), s.size())); }

// Ends a connection whose peer may still be sending: our side first, then a
// short drain, so that the peer reads the reply instead of a reset.
void closeGently(net::Stream& c) {
    (void)c.closeWrite();
    // The drain is bounded at 500 ms. The reads continue until error, end of stream or that
    // deadline, and the stream is closed right afterwards.
    c.setDeadline(net::Clock::now() + std::chrono::milliseconds(500));
    char buf[4096];
    for (;;) {
        auto n = c.read(buf);
        if (!n.ok() || *n == 0) break;
    }
}

// The replies Go writes itself when it cannot parse a request.
std::string rawErrorReply(std::string_view status, std::string_view body) {
    // Carries no Content-Length; the body ends where the connection closes, as its Connection:
    // close header announces. Callers pass the status text as the body too.
    std::string out = "HTTP/1.1 ";
    out += status;
    out += "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}
std::string badRequest(std::string_view why = {}) {
    // badRequest("missing required Host header") gives "400 Bad Request: missing required Host
    // header" as both the status line and the body.
    std::string text = "400 Bad Request";
    if (!why.empty()) text += ": " + std::string(why);
    return rawErrorReply(text, text);
}

// Whether a comma-separated header value holds the token (any case).
bool hasToken(std::string_view value, std::string_view token) {
    // Each comma-separated part is trimmed of spaces and tabs before comparing. With "keep-alive,
    // Close" and token "close", the second part matches; an empty value never matches.
    while (!value.empty()) {
        auto comma = value.find(',');
        auto part = value.substr(0, comma);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
        if (equalFold(part, token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// CR and LF become spaces, so a handler's header value cannot end its header line and start
// another.
std::string sanitizeValue(std::string v) {
    for (char& c : v)
        if (c == '\r' || c == '\n') c = ' ';
    return v;
}

std::string serializeReply(const Request& req, unsigned version, const Response& w, bool closing) {
    // An out-of-range status such as 42 or 1000 is written as 500.
    int status = (w.status < 100 || w.status > 999) ? 500 : w.status;
    bool head = req.method == "HEAD";
    // Replies with 1xx, 204 or 304 get neither a body nor a Content-Length.
    bool bodyAllowed = status >= 200 && status != 204 && status != 304;

    std::vector<Headers::Field> fields;
    bool keptLength = false;
    for (const auto& [name, value] : w.headers) {
        // The body is always sent whole with a length, so a handler's Transfer-Encoding is
        // dropped.
        if (equalFold(name, "Transfer-Encoding")) continue;
        if (equalFold(name, "Content-Length")) {
            // Our length is the body's; only a HEAD reply without a body
            // may announce the length of what GET would send.
            if (!(head && w.body.empty() && bodyAllowed) || keptLength) continue;
            // Only the first such header is kept, and only in the HEAD case above; otherwise the
            // length computed below replaces it.
            keptLength = true;
        }
        fields.emplace_back(canonicalHeaderKey(name), sanitizeValue(value));
    }
    // Names are sorted in byte order of their canonical form, and stable_sort keeps repeated names
    // in the order the handler added them.
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::string out;
    out.reserve(256 + (head ? 0 : w.body.size()));
    char line[64];
    std::string_view text = statusText(status);
    // An unknown code such as 599 gets the text "status code 599".
    std::string textOwned = text.empty() ? "status code " + std::to_string(status) : std::string(text);
    // Beast versions are 10 or 11; anything but 10 is written as HTTP/1.1. The 64-byte buffer fits
    // since the status has at most three digits.
    std::snprintf(line, sizeof line, "HTTP/1.%d %03d ", version == 10 ? 0 : 1, status);
    out += line;
    out += textOwned;
    out += "\r\n";
    for (const auto& [name, value] : fields) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    if (!w.headers.has("Date")) out += "Date: " + httpDate(std::chrono::system_clock::now()) + "\r\n";
    // A HEAD reply with a body announces its length but does not send it. For example, a HEAD
    // handler that writes "hello" yields Content-Length: 5 and no body; one that writes nothing
    // yields no Content-Length unless the handler set one.
    if (bodyAllowed && !keptLength && (!head || !w.body.empty()))
        out += "Content-Length: " + std::to_string(w.body.size()) + "\r\n";
    if (bodyAllowed && !w.body.empty() && !w.headers.has("Content-Type"))
        out += "Content-Type: text/plain; charset=utf-8\r\n";
    std::string connection = w.headers.get("Connection");
    // HTTP/1.1 stays open unless told otherwise, so closing must be announced. HTTP/1.0 closes by
    // default, so staying open must be announced.
    if (closing && version >= 11 && !hasToken(connection, "close")) out += "Connection: close\r\n";
    if (!closing && version == 10 && !hasToken(connection, "keep-alive")) out += "Connection: keep-alive\r\n";
    out += "\r\n";
    if (bodyAllowed && !head) out += w.body;
    return out;
}

// Fills the request's target parts; false when the target is not one a
// server accepts.
bool parseTarget(Request& r) {
    std::string_view t = r.target;
    std::string_view path;
    // The asterisk form carries no host or query.
    if (t == "*") {
        r.path = "*";
        return true;
    }
    // In authority form, such as "example.com:443", the target is the host and the path stays
    // empty.
    if (r.method == "CONNECT" && !t.empty() && t[0] != '/') {
        r.host = std::string(t);  // authority form
        return true;
    }
    if (!t.empty() && t[0] == '/') {
        path = t;
    } else {
        auto scheme = t.find("://");
        if (scheme == std::string_view::npos || scheme == 0) return false;
        auto rest = t.substr(scheme + 3);
        auto end = rest.find_first_of("/?");
        std::string_view authority = rest.substr(0, end);
        // This replaces the Host header value set earlier, since the target's authority wins.
        r.host = std::string(authority);
        path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    auto q = path.find('?');
    if (q != std::string_view::npos) {
        r.rawQuery = std::string(path.substr(q + 1));
        path = path.substr(0, q);
    }
    // A malformed escape makes the target unacceptable, which leads to 400.
    auto decoded = unescapePath(path);
    if (!decoded) return false;
    r.path = std::move(*decoded);
    return true;
}

// KeepGoing loops again. Close ends without a reply or drain, and CloseGently drains the peer
// after an error reply.
enum class Next { KeepGoing, Close, CloseGently };

}  // namespace

void serveConn(net::Stream& conn, const Handler& h, const ServerOptions& opt) {
    StreamAdapter io(conn);
    beast::flat_buffer buf;
    // For the first request the header deadline counts from the start of the connection, so the
    // idle wait below applies only between requests.
    bool first = true;
    Next next = Next::KeepGoing;
    while (next == Next::KeepGoing) {
        if (!first && buf.size() == 0) {
            // Between requests the header time limit waits for the first
            // byte, as Go's server does when it has no idle limit.
            error_code ec;
            // One read of up to 4096 bytes waits, without any deadline, for the next request to
            // start. End of stream or an error there ends the connection quietly.
            std::size_t n = io.read_some(buf.prepare(4096), ec);
            if (ec || n == 0) break;
            buf.commit(n);
        }
        first = false;

        bool limited = opt.readHeaderTimeout.count() > 0;
        // The deadline covers only the header; it is cleared before the body is read and before
        // the handler runs.
        if (limited) conn.setDeadline(net::Clock::now() + opt.readHeaderTimeout);
        // Each request gets a fresh parser, while `buf` carries over bytes already read.
        bhttp::request_parser<bhttp::string_body> p;
        p.header_limit(static_cast<std::uint32_t>(maxHeaderBytes));
        p.body_limit(opt.maxBodyBytes);
        error_code ec;
        bhttp::read_header(io, buf, p, ec);
        if (limited) conn.setDeadline(std::nullopt);

        // An empty Request is not HEAD, so the 413 reply is written with its body as HTTP/1.1 with
        // Connection: close.
        auto tooLarge = [&] {
            Response w;
            replyError(w, "http: request body too large", 413);
            Request r;
            writeAll(conn, serializeReply(r, 11, w, true));
            next = Next::CloseGently;
        };
        if (ec) {
            // The peer closed before a request, or the stream itself failed, including the header
            // deadline running out. Nobody is left to read a reply, so none is sent.
            if (ec == bhttp::error::end_of_stream || io.lastError()) {
                next = Next::Close;  // the peer went away or was too slow: no reply
            } else if (ec == bhttp::error::header_limit) {
                const char* text = "431 Request Header Fields Too Large";
                writeAll(conn, rawErrorReply(text, text));
                next = Next::CloseGently;
            } else if (ec == bhttp::error::body_limit) {
                tooLarge();
            } else if (ec == bhttp::error::bad_transfer_encoding) {
                writeAll(conn, rawErrorReply("501 Not Implemented", "Unsupported transfer encoding"));
                next = Next::CloseGently;
            } else {
                writeAll(conn, badRequest());
                next = Next::CloseGently;
            }
            break;
        }

        const auto& msg = p.get();
        Request req;
        req.method = std::string(msg.method_string());
        req.target = std::string(msg.target());
        req.remoteAddr = conn.remoteAddr();
        // Every field is copied in arrival order, repeats included, so the Host count below sees
        // each one.
        for (const auto& f : msg) req.headers.add(std::string(f.name_string()), std::string(f.value()));
        auto hosts = req.headers.values("Host");
        if (hosts.size() > 1) {
            writeAll(conn, badRequest("too many Host headers"));
            next = Next::CloseGently;
            break;
        }
        // Beast reports version 1.1 as 11. Only HTTP/1.1 requires Host; HTTP/1.0 may omit it.
        if (hosts.empty() && msg.version() >= 11) {
            writeAll(conn, badRequest("missing required Host header"));
            next = Next::CloseGently;
            break;
        }
        if (!hosts.empty()) req.host = hosts[0];
        if (!parseTarget(req)) {
            writeAll(conn, badRequest());
            next = Next::CloseGently;
            break;
        }

        // Beast derives keep-alive from the version and the Connection header.
        bool closing = !msg.keep_alive();
        std::string expect = req.headers.get("Expect");
        if (!expect.empty()) {
            if (equalFold(expect, "100-continue")) {
                // The interim 100 reply is sent only to HTTP/1.1 clients that will send a body.
                // Any other Expect value gets 417 and the connection ends.
                bool hasBody = p.chunked() || (p.content_length() && *p.content_length() > 0);
                if (msg.version() >= 11 && hasBody) writeAll(conn, "HTTP/1.1 100 Continue\r\n\r\n");
            } else {
                Response w;
                w.status = 417;
                w.headers.set("Connection", "close");
                writeAll(conn, serializeReply(req, msg.version(), w, true));
                next = Next::CloseGently;
                break;
            }
        }

        // A request without a body is already complete after its header.
        if (!p.is_done()) {
            bhttp::read(io, buf, p, ec);
            if (ec) {
                if (ec == bhttp::error::body_limit) {
                    tooLarge();
                } else if (io.lastError() || ec == bhttp::error::partial_message) {
                    next = Next::Close;
                } else {
                    writeAll(conn, badRequest());
                    next = Next::CloseGently;
                }
                break;
            }
        }
        req.body = std::move(p.get().body());

        Response w;
        try {
            // The handler sees the whole body and fills `w`; nothing has been written to the
            // connection yet.
            h(req, w);
        } catch (...) {
            // A handler that throws gets the connection dropped, as a
            // panicking Go handler does.
            next = Next::Close;
            break;
        }
        // A handler can end the connection by setting Connection: close.
        if (hasToken(w.headers.get("Connection"), "close")) closing = true;
        std::string out = serializeReply(req, msg.version(), w, closing);
        // A failed write ends the loop with KeepGoing, so the connection is closed without
        // draining.
        if (!conn.write(std::span<const char>(out.data(), out.size())).ok()) break;
        if (closing) {
            (void)conn.closeWrite();
            break;
        }
    }
    if (next == Next::CloseGently) closeGently(conn);
    // The stream is closed on every path out of the loop.
    conn.close();
}

Error serve(net::Listener& l, Handler h, ServerOptions opt, TaskGroup& tasks) {
    // One handler is shared by all connection tasks instead of being copied into each.
    auto handler = std::make_shared<const Handler>(std::move(h));
    std::chrono::milliseconds backoff{0};
    for (;;) {
        auto c = l.accept();
        if (!c.ok()) {
            // A non-temporary error is returned to the caller, and the listener is left open.
            if (!c.error().is(ErrorKind::Temporary)) return c.error();
            // Wait a little longer each time, up to a second, as the system
            // frees what it ran out of.
            backoff = std::min(std::chrono::milliseconds(1000),
                               backoff.count() ? backoff * 2 : std::chrono::milliseconds(5));
            std::this_thread::sleep_for(backoff);
            continue;
        }
        backoff = std::chrono::milliseconds(0);
        // The task captures the stream, keeping it alive until serveConn returns.
        std::shared_ptr<net::Stream> conn(std::move(*c));
        tasks.spawn([conn, handler, opt] { serveConn(*conn, *handler, opt); });
    }
}

}  // namespace sv::http
