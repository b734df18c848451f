/*
 * Sends one HTTP/1.1 request over a fresh connection and reads the reply, with error texts shaped
 * like Go's net/http client. send parses the URL with parseUrl and checks the method. It then
 * dials through the options' dialer or net::dialTcp, writes the bytes built by serializeRequest,
 * and reads headers and body with a Beast parser over a StreamAdapter. One deadline, taken from
 * timeLimit, covers the whole exchange, and a stop request closes the connection to wake any
 * blocked read.
 */
#include "http/client.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "http/stream_adapter.h"
#include "http/wire.h"
#include "net/tcp.h"
#include "util/gofmt.h"

namespace sv::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using boost::system::error_code;

namespace {

// What send needs from a URL: the Host header value, the address to dial and the request target.
struct Url {
    std::string host;      // as written, brackets included for IPv6
    std::string hostPort;  // with the port, default 80
    std::string requestTarget;
};

// An empty string is not digits; callers test for an empty port first.
bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Go's url.Parse for the URLs we send, and http.Client's checks on them.
// Parse errors stand alone, as Go's NewRequest gives them; the others are
// put behind `prefix` (`Post "url"`).
Result<Url> parseUrl(const std::string& url, const std::string& prefix) {
    // Parse errors carry no request prefix.
    auto parseError = [&](const std::string& why) { return Error("parse " + gofmt::quote(url) + ": " + why); };
    std::string scheme;
    for (std::size_t i = 0; i < url.size(); ++i) {
        char c = url[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            // A URL such as ":81" has an empty scheme before its colon.
            if (i == 0) return parseError("missing protocol scheme");
            scheme = url.substr(0, i);
        }
        break;
    }
    if (scheme.empty()) {
        auto colon = url.find(':');
        if (colon != std::string::npos && colon < url.find('/'))
            return parseError("first path segment in URL cannot contain colon");
        return Error(prefix + ": unsupported protocol scheme \"\"");
    }
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (scheme != "http") return Error(prefix + ": unsupported protocol scheme " + gofmt::quote(scheme));
    std::size_t colon = scheme.size();
    // "http:x" has a scheme but no "//", so it has no host.
    if (url.compare(colon, 3, "://") != 0) return Error(prefix + ": http: no Host in request URL");
    std::string_view rest = std::string_view(url).substr(colon + 3);
    // The fragment is dropped and never sent.
    rest = rest.substr(0, rest.find('#'));
    auto end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    // Userinfo up to the last '@' is removed before host is taken, so "u@h:81" dials h:81 and
    // sends "Host: h:81".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    if (authority.empty()) return Error(prefix + ": http: no Host in request URL");

    Url u;
    u.host = std::string(authority);
    std::string_view port;
    std::string_view hostOnly = authority;
    // For bracketed IPv6 only text after ']' can be the port: "[::1]:81" gives "[::1]" and "81",
    // while "[::1]x" is an invalid port.
    if (authority[0] == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return parseError("missing ']' in host");
        hostOnly = authority.substr(0, close + 1);
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return parseError("invalid port " + gofmt::quote(std::string(after)) + " after host");
            port = after.substr(1);
        }
    } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
        hostOnly = authority.substr(0, c);
        port = authority.substr(c + 1);
    }
    // ":81" has a port but no host.
    if (hostOnly.empty()) return Error(prefix + ": http: no Host in request URL");
    if (!port.empty() && !isDigits(port))
        return parseError("invalid port " + gofmt::quote(":" + std::string(port)) + " after host");
    u.hostPort = std::string(hostOnly) + ":" + (port.empty() ? "80" : std::string(port));
    std::string target = end == std::string_view::npos ? std::string() : std::string(rest.substr(end));
    // An empty target becomes "/" and "?a=1" becomes "/?a=1"; a path is kept as written.
    if (target.empty() || target[0] == '?') target = "/" + target;
    u.requestTarget = target;
    return u;
}

// "Post", "Get": how Go's client names the request in its errors.
std::string opName(const std::string& method) {
    // Only the first letter keeps its case: "POST" becomes "Post".
    if (method.empty()) return "Get";
    std::string op = method.substr(0, 1);
    for (std::size_t i = 1; i < method.size(); ++i) {
        char c = method[i];
        op.push_back((c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c);
    }
    return op;
}

bool sendsContentLength(const ClientRequest& req) {
    // A non-empty body always gets a length; an empty POST still sends "Content-Length: 0", but
    // GET and HEAD do not.
    if (!req.body.empty()) return true;
    return req.method != "GET" && req.method != "HEAD" && !req.method.empty();
}

std::string serializeRequest(const ClientRequest& req, const Url& u) {
    std::string method = req.method.empty() ? "GET" : req.method;
    std::string out = method + " " + u.requestTarget + " HTTP/1.1\r\n";
    out += "Host: " + u.host + "\r\n";
    // A caller's User-Agent replaces the default, and an empty one drops the line altogether.
    std::string agent = req.headers.has("User-Agent") ? req.headers.get("User-Agent") : "Go-http-client/1.1";
    if (!agent.empty()) out += "User-Agent: " + agent + "\r\n";
    out += "Connection: close\r\n";
    if (sendsContentLength(req)) out += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
    for (const auto& [name, value] : req.headers) {
        // These fields are written above or are not sent at all; skipping them keeps them from
        // appearing twice, and the body is always framed by Content-Length.
        if (equalFold(name, "Host") || equalFold(name, "User-Agent") || equalFold(name, "Content-Length") ||
            equalFold(name, "Connection") || equalFold(name, "Transfer-Encoding"))
            continue;
        std::string v = value;
        // CR and LF become spaces so that a value cannot end its line and start a new header.
        for (char& c : v)
            if (c == '\r' || c == '\n') c = ' ';
        out += canonicalHeaderKey(name) + ": " + v + "\r\n";
    }
    out += "\r\n";
    out += req.body;
    return out;
}

}  // namespace

Result<ClientResponse> send(const ClientOptions& opt, const ClientRequest& req, std::stop_token stop) {
    const std::string prefix = opName(req.method) + " " + gofmt::quote(req.url);
    auto fail = [&](const Error& cause) { return Error::withContext(prefix, cause); };
    auto canceled = [&] { return Error(prefix + ": context canceled", ErrorKind::Canceled); };
    auto timedOut = [&] {
        return Error(prefix + ": context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
                     ErrorKind::Timeout);
    };

    auto url = parseUrl(req.url, prefix);
    if (!url.ok()) return url.error();
    // Rejects a method containing controls, space, DEL or HTTP separators, with Go's message and
    // no prefix.
    for (char c : req.method)
        if (c <= ' ' || c == 127 || c == '(' || c == ')' || c == '<' || c == '>' || c == '@' || c == ',' || c == ';' ||
            c == ':' || c == '\\' || c == '"' || c == '/' || c == '[' || c == ']' || c == '?' || c == '=' ||
            c == '{' || c == '}')
            return Error("net/http: invalid method " + gofmt::quote(req.method));

    const bool limited = opt.timeLimit.count() > 0;
    // The deadline is fixed once, so later steps share it rather than each getting a full
    // timeLimit.
    const auto deadline = net::Clock::now() + opt.timeLimit;
    auto pastDeadline = [&] { return limited && net::Clock::now() >= deadline; };
    // A stop already requested fails before any dialing.
    if (stop.stop_requested()) return canceled();

    // Connect with what is left of the time limit.
    std::chrono::milliseconds dialLimit{0};
    // When timeLimit is 0 the dial limit stays 0, which means no limit.
    if (limited) dialLimit = std::max(std::chrono::milliseconds(1), opt.timeLimit);
    auto dialed = opt.dialer ? opt.dialer(stop, url->hostPort, dialLimit) : net::dialTcp(url->hostPort, dialLimit, stop);
    if (!dialed.ok()) {
        if (stop.stop_requested()) return canceled();
        // Under a time limit, a dial timeout is reported with the client's timeout message rather
        // than the dial error.
        if (pastDeadline() || (limited && dialed.error().is(ErrorKind::Timeout))) return timedOut();
        return fail(dialed.error());
    }
    std::unique_ptr<net::Stream> conn = std::move(*dialed);
    // Putting the deadline on the connection bounds every later read and write.
    if (limited) conn->setDeadline(deadline);
    if (pastDeadline()) return timedOut();

    // A stop request closes the connection, which wakes whatever waits on it.
    std::atomic<bool> stopped{false};
    // Declaring this after conn destroys it first, so the callback is unregistered before the
    // connection goes away. If stop is already requested, it runs at once.
    std::stop_callback onStop(stop, [&] {
        stopped = true;
        conn->close();
    });
    auto transportError = [&](const Error& e) -> Error {
        // Cancellation is checked before timeout, and both are checked before wrapping the cause.
        if (stopped || stop.stop_requested()) return canceled();
        if (e.is(ErrorKind::Timeout) || pastDeadline()) return timedOut();
        return fail(e);
    };

    std::string out = serializeRequest(req, *url);
    if (auto w = conn->write(std::span<const char>(out.data(), out.size())); !w.ok()) return transportError(w.error());

    StreamAdapter io(*conn);
    beast::flat_buffer buf;
    std::optional<bhttp::response_parser<bhttp::string_body>> parser;
    auto freshParser = [&] {
        parser.emplace();
        // The header block is capped; the body is not capped here, because the loop below applies
        // maxBodyBytes.
        parser->header_limit((1 << 20) + 4096);
        parser->body_limit(boost::none);
        // A HEAD reply has no body, so the parser must not wait for one.
        if (req.method == "HEAD") parser->skip(true);
    };
    error_code ec;
    // 1xx replies other than 101 come before the real one.
    for (;;) {
        // A parser takes one message only, so each interim reply needs a fresh one. buf is kept so
        // that bytes already read carry over.
        freshParser();
        bhttp::read_header(io, buf, *parser, ec);
        if (ec) break;
        int status = parser->get().result_int();
        if (status < 100 || status >= 200 || status == 101) break;
    }
    auto& p = *parser;
    if (ec) {
        // A failure the adapter recorded is reported as a transport error before the parser's
        // codes are mapped.
        if (io.lastError()) return transportError(*io.lastError());
        if (stopped) return canceled();
        // A close before any reply byte gives "EOF", and a close part way through the headers
        // gives "unexpected EOF".
        if (ec == bhttp::error::end_of_stream) return fail(Error("EOF"));
        if (ec == bhttp::error::partial_message) return fail(Error("unexpected EOF"));
        return fail(Error("net/http: HTTP/1.x transport connection broken: malformed HTTP response"));
    }

    ClientResponse res;
    res.status = p.get().result_int();
    // add keeps repeated fields and their order.
    for (const auto& f : p.get()) res.headers.add(std::string(f.name_string()), std::string(f.value()));

    // The body: read only as far as the limit needs; a failure part way
    // leaves what arrived.
    while (!p.is_done()) {
        // The check runs before each read, so a read can overshoot; the excess is cut below. With
        // maxBodyBytes 65536, a read ending at 70000 stops the loop and the body is cut to 65536.
        if (opt.maxBodyBytes > 0 && p.get().body().size() >= opt.maxBodyBytes) {
            res.truncated = true;
            break;
        }
        bhttp::read_some(io, buf, p, ec);
        // need_buffer only means the parser wants more input.
        if (ec == bhttp::error::need_buffer) continue;
        if (ec) {
            // A body read failure is no error: the bytes that arrived are returned and marked
            // truncated.
            res.truncated = true;
            break;
        }
    }
    res.body = std::move(p.get().body());
    if (opt.maxBodyBytes > 0 && res.body.size() > opt.maxBodyBytes) {
        res.body.resize(opt.maxBodyBytes);
        res.truncated = true;
    }
    return res;
}

}  // namespace sv::http
