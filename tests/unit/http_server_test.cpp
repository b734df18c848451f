/*
 * Integration tests for the HTTP/1.x server loop over real loopback TCP connections. The fixture
 * opens a listener on a system-chosen port, runs serve on its own thread with a TaskGroup for
 * per-connection work, and writes raw request bytes to a dialed stream, then reads the replies
 * back. Tests cover keep-alive and close rules, reply header defaults, the fixed replies to
 * malformed requests, body limits, 100-continue, the header read timeout, and how serve ends when
 * accept fails. TearDown has to close the listener before joining the loop thread, and only then
 * wait for the tasks.
 */
#include "http/server.h"

#include <gtest/gtest.h>

#include <atomic>

#include <regex>
#include <thread>

#include "http/router.h"
#include "net/tcp.h"

namespace sv::http {
namespace {

using namespace std::chrono_literals;

// A server on 127.0.0.1 with a handler that echoes what it saw.
class ServerTest : public ::testing::Test {
protected:
    void start(ServerOptions opt = {}) {
        // Port 0 lets the system pick a free port, and addr() later reports the real one for
        // dialing.
        auto l = net::listenTcp("127.0.0.1:0");
        ASSERT_TRUE(l.ok());
        listener_ = std::move(*l);
        // The lambda forwards to the virtual handle, so a derived fixture can change the reply
        // without touching start.
        Handler h = [this](const Request& r, Response& w) { handle(r, w); };
        // serve blocks until accept fails, and its returned Error is kept for the test that checks
        // it. h and opt are copied into the thread because start returns before the thread uses
        // them.
        loop_ = std::thread([this, h, opt] { serveError_ = serve(*listener_, h, opt, tasks_); });
    }
    // Closing the listener makes serve's accept fail, which is what lets the loop thread finish
    // and be joined; tasks_.wait then waits for connection work that is still running.
    void TearDown() override {
        if (listener_) listener_->close();
        if (loop_.joinable()) loop_.join();
        tasks_.wait();
    }

    virtual void handle(const Request& r, Response& w) {
        // Writing nothing leaves status and body as they are, and the server turns that into a 200
        // with Content-Length 0 and no Content-Type.
        if (r.path == "/empty") return;
        if (r.path == "/nocontent") {
            w.status = 204;
            return;
        }
        if (r.path == "/typed") w.headers.set("content-type", "application/json");
        if (r.path == "/close") w.headers.set("Connection", "close");
        // X-Seen packs the method, decoded path, raw query and host into one header, so a single
        // reply shows what the request parser produced.
        w.headers.add("X-Seen", r.method + " " + r.path + " q=" + r.rawQuery + " host=" + r.host);
        // The prefix means even an empty request body gives a 5-byte reply, "body:".
        w.write("body:" + r.body);
    }

    std::unique_ptr<net::Stream> connect() {
        auto c = net::dialTcp(listener_->addr(), 5s);
        EXPECT_TRUE(c.ok());
        return std::move(*c);
    }

    std::unique_ptr<net::Listener> listener_;
    TaskGroup tasks_;
    std::thread loop_;
    // It holds an empty message until serve returns; only the accept-error test reads it.
    Error serveError_{""};
};

void send(net::Stream& s, std::string_view text) {
    ASSERT_TRUE(s.write(std::span<const char>(text.data(), text.size())).ok());
}

// One reply as raw text: the header and as many body bytes as its
// Content-Length says (none for HEAD). "" when the stream ends first.
std::string readReply(net::Stream& s, bool head = false) {
    // Reading one byte at a time stops the header scan at the blank line, so on a keep-alive
    // connection it never eats bytes of the next reply.
    std::string got;
    char c;
    while (got.find("\r\n\r\n") == std::string::npos) {
        auto n = s.read(std::span<char>(&c, 1));
        if (!n.ok() || *n == 0) return got;
        got.push_back(c);
    }
    std::smatch m;
    std::size_t length = 0;
    // Only a header spelled exactly "Content-Length" is found. Without one, or when head is true,
    // the reply is read as header only.
    if (!head && std::regex_search(got, m, std::regex("\r\nContent-Length: (\\d+)\r\n"))) length = std::stoul(m[1]);
    std::string body(length, '\0');
    std::size_t have = 0;
    while (have < length) {
        auto n = s.read(std::span<char>(body.data() + have, length - have));
        // If the stream ends early, the body is returned as far as it got instead of failing.
        if (!n.ok() || *n == 0) break;
        have += *n;
    }
    return got + body.substr(0, have);
}

// Returns true when the next read reports end of stream or an error. If data arrives instead, up
// to 64 bytes are consumed and false is returned.
bool endsStream(net::Stream& s) {
    char buf[64];
    auto n = s.read(buf);
    return !n.ok() || *n == 0;
}

std::string header(const std::string& reply, const std::string& name) {
    std::smatch m;
    // The name goes into the regex unescaped and must follow a CRLF, so the status line never
    // matches and the first matching header wins; "(none)" keeps an absent header apart from an
    // empty value.
    if (!std::regex_search(reply, m, std::regex("\r\n" + name + ": ([^\r]*)\r\n"))) return "(none)";
    return m[1];
}

// Everything after the first blank line, that is the body bytes readReply collected.
std::string body(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }

TEST_F(ServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    start();
    auto c = connect();
    // Both requests go out in one write, so the server has to split pipelined requests at their
    // boundaries; the second body ends exactly at its declared 5 bytes.
    send(*c, "GET /a%20b?x=1&y HTTP/1.1\r\nHost: example.test\r\n\r\n"
             "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello");
    auto r1 = readReply(*c);
    EXPECT_EQ(r1.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    // The path shows as "/a b" because %20 is decoded, while the query keeps its raw text.
    EXPECT_EQ(header(r1, "X-Seen"), "GET /a b q=x=1&y host=example.test");
    EXPECT_EQ(header(r1, "Content-Length"), "5");
    EXPECT_EQ(header(r1, "Content-Type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(std::regex_match(header(r1, "Date"),
                                 std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT")))
        << header(r1, "Date");
    // HTTP/1.1 connections stay open by default, so no Connection header is written.
    EXPECT_EQ(header(r1, "Connection"), "(none)");
    EXPECT_EQ(body(r1), "body:");

    auto r2 = readReply(*c);
    EXPECT_EQ(header(r2, "X-Seen"), "POST /p q= host=h");
    EXPECT_EQ(body(r2), "body:hello");

    // Chunked request body, then a request that asks to close.
    send(*c, "PUT /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
    EXPECT_EQ(body(readReply(*c)), "body:abcde");
    send(*c, "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    auto r3 = readReply(*c);
    EXPECT_EQ(header(r3, "Connection"), "close");
    // After answering a request that asked to close, the server ends the stream.
    EXPECT_TRUE(endsStream(*c));
}

TEST_F(ServerTest, Http10ClosesUnlessAskedToKeepAlive) {
    start();
    auto c = connect();
    // HTTP/1.0 closes by default. The explicit keep-alive is honoured and echoed back, while the
    // next request, which lacks it, ends the connection.
    send(*c, "GET /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    auto r = readReply(*c);
    EXPECT_EQ(r.substr(0, 17), "HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(header(r, "Connection"), "keep-alive");
    send(*c, "GET /x HTTP/1.0\r\n\r\n");
    readReply(*c);
    EXPECT_TRUE(endsStream(*c));
}

TEST_F(ServerTest, ReplyHeadersFollowTheBody) {
    start();
    auto c = connect();
    send(*c, "HEAD /x HTTP/1.1\r\nHost: h\r\n\r\n");
    auto head = readReply(*c, true);
    // HEAD gets the headers its GET would have had, so Content-Length is 5 for "body:", but no
    // body bytes follow, which is why readReply is told to read none.
    EXPECT_EQ(header(head, "Content-Length"), "5");  // the GET reply's length, no body
    EXPECT_EQ(header(head, "Content-Type"), "text/plain; charset=utf-8");

    // If the server had sent 5 body bytes after the HEAD header, this reply would begin with them
    // and the status check would fail.
    send(*c, "GET /empty HTTP/1.1\r\nHost: h\r\n\r\n");  // the next reply starts right after the HEAD header
    auto empty = readReply(*c);
    EXPECT_EQ(empty.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(header(empty, "Content-Length"), "0");
    EXPECT_EQ(header(empty, "Content-Type"), "(none)");

    send(*c, "GET /typed HTTP/1.1\r\nHost: h\r\n\r\n");
    auto typed = readReply(*c);
    // The handler set the name in lowercase; the reply shows it in canonical case and does not add
    // the text/plain default.
    EXPECT_EQ(header(typed, "Content-Type"), "application/json");  // canonical name, no default added
    EXPECT_EQ(typed.find("text/plain"), std::string::npos);

    send(*c, "GET /nocontent HTTP/1.1\r\nHost: h\r\n\r\n");
    auto none = readReply(*c);
    EXPECT_EQ(none.substr(0, 25), "HTTP/1.1 204 No Content\r\n");
    // A 204 reply carries no Content-Length at all.
    EXPECT_EQ(header(none, "Content-Length"), "(none)");

    send(*c, "GET /close HTTP/1.1\r\nHost: h\r\n\r\n");  // the handler asks to close
    readReply(*c);
    EXPECT_TRUE(endsStream(*c));
}

TEST_F(ServerTest, BadRequestsGetGoRepliesAndTheServerGoesOn) {
    start();
    struct Case {
        const char* request;
        const char* reply;
    };
    // Each bad request gets a fixed reply with no Content-Length and the connection is closed
    // after it, so the loop below reads until end of stream and compares the whole text.
    const Case cases[] = {
        {"garbage\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
         "400 Bad Request"},
        {"GET /x HTTP/1.1\r\n\r\n",
         "HTTP/1.1 400 Bad Request: missing required Host header\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Connection: close\r\n\r\n400 Bad Request: missing required Host header"},
        {"GET /%zz HTTP/1.1\r\nHost: h\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
         "400 Bad Request"},
        {"POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: zz\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
         "400 Bad Request"},
    };
    // Each case needs a fresh connection because the server closes after every error reply.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.request);
        auto c = connect();
        send(*c, k.request);
        std::string got;
        char buf[256];
        for (;;) {
            auto n = c->read(buf);
            if (!n.ok() || *n == 0) break;
            got.append(buf, *n);
        }
        EXPECT_EQ(got, k.reply);
    }
    // A normal request after all the errors shows that the accept loop kept running.
    auto c = connect();
    send(*c, "GET /still HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(header(readReply(*c), "X-Seen"), "GET /still q= host=h");
}

TEST_F(ServerTest, BodyOverTheLimitGets413AndClose) {
    ServerOptions opt;
    // With a limit of 10, a declared length of 10 is accepted and 11 is refused.
    opt.maxBodyBytes = 10;
    start(opt);
    auto c = connect();
    send(*c, "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n0123456789");
    EXPECT_EQ(body(readReply(*c)), "body:0123456789");  // exactly the limit is fine
    send(*c, "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 11\r\n\r\n0123456789a");
    auto r = readReply(*c);
    // The 39 characters are the whole 413 status line including its CRLF.
    EXPECT_EQ(r.substr(0, 39), "HTTP/1.1 413 Request Entity Too Large\r\n");
    EXPECT_EQ(header(r, "Connection"), "close");
    EXPECT_TRUE(endsStream(*c));

    // No length is declared here; the two 8-byte chunks total 16, which passes the limit of 10
    // during the second chunk.
    auto d = connect();  // chunked bodies are counted as they arrive
    send(*d, "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n01234567\r\n8\r\n01234567\r\n0\r\n\r\n");
    EXPECT_EQ(readReply(*d).substr(0, 12), "HTTP/1.1 413");
}

TEST_F(ServerTest, ExpectContinueGetsTheGoAhead) {
    start();
    auto c = connect();
    send(*c, "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
    // The interim reply is exactly 25 bytes. Reading all of it before sending any body shows the
    // server sends it without waiting for body bytes.
    std::string interim(25, '\0');
    std::size_t have = 0;
    while (have < interim.size()) {
        auto n = c->read(std::span<char>(interim.data() + have, interim.size() - have));
        ASSERT_TRUE(n.ok() && *n > 0);
        have += *n;
    }
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    send(*c, "abc");
    EXPECT_EQ(body(readReply(*c)), "body:abc");
}

TEST_F(ServerTest, ReadHeaderTimeoutDropsSlowHeadersButNotIdleConnections) {
    ServerOptions opt;
    opt.readHeaderTimeout = 200ms;
    start(opt);
    auto slow = connect();
    // The header stops in the middle of a line and nothing more is sent; once the 200 ms pass, the
    // server closes the stream without a reply.
    send(*slow, "GET /x HTTP/1.1\r\nHo");
    EXPECT_TRUE(endsStream(*slow));  // closed without a reply

    // Between requests only the header itself is timed.
    auto idle = connect();
    send(*idle, "GET /1 HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(header(readReply(*idle), "X-Seen"), "GET /1 q= host=h");
    // The pause is twice the header timeout and is spent idle between requests, yet the connection
    // still serves /2 afterwards.
    std::this_thread::sleep_for(400ms);
    send(*idle, "GET /2 HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(header(readReply(*idle), "X-Seen"), "GET /2 q= host=h");
}

TEST_F(ServerTest, ServeReturnsTheAcceptErrorOnceTheListenerCloses) {
    start();
    // Closing makes accept fail with a Closed error, and serve returns it so the thread stores it
    // before ending.
    listener_->close();
    loop_.join();
    EXPECT_EQ(serveError_.kind(), ErrorKind::Closed);
}

TEST(Server, RequestCarriesTheRemoteAddressAndEveryHeaderValue) {
    std::string seen;
    Router router;
    router.handle("/", [&](const Request& r, Response& w) {
        // Records the remote address, the first X-Multi value and how many there are; request
        // header names match regardless of case.
        seen = r.remoteAddr + "|" + r.headers.get("x-multi") + "|" + std::to_string(r.headers.values("X-Multi").size());
        w.write("ok");
    });
    auto l = net::listenTcp("127.0.0.1:0");
    ASSERT_TRUE(l.ok());
    TaskGroup tasks;
    // serve's result is discarded because this test only checks what the handler saw.
    std::thread loop([&] { (void)serve(**l, router.handler(), {}, tasks); });
    auto d = net::dialTcp((*l)->addr(), 5s);
    ASSERT_TRUE(d.ok());
    send(**d, "GET / HTTP/1.1\r\nHost: h\r\nX-Multi: a\r\nx-multi: b\r\n\r\n");
    EXPECT_EQ(body(readReply(**d)), "ok");
    // Done before the listener closes, so that tasks.wait below does not wait on a connection that
    // is still open.
    d->reset();  // its connection task ends with it
    (*l)->close();
    loop.join();
    tasks.wait();
    // Only the prefix is checked because the remote port is picked by the system.
    EXPECT_EQ(seen.substr(0, 10), "127.0.0.1:");
    EXPECT_EQ(seen.substr(seen.find('|')), "|a|2");
}

}  // namespace
}  // namespace sv::http

namespace {

// Fails accept with the given errors in turn.
class ScriptedListener : public sv::net::Listener {
public:
    explicit ScriptedListener(std::vector<sv::Error> errors) : errors_(std::move(errors)) {}
    // Every call returns the next scripted error. at() throws std::out_of_range once the script
    // runs out, so an extra accept cannot pass unnoticed.
    sv::Result<std::unique_ptr<sv::net::Stream>> accept() override {
        ++calls;
        sv::Error e = errors_.at(next_++);
        return e;
    }
    void close() override {}
    std::string addr() const override { return "127.0.0.1:0"; }
    std::atomic<int> calls{0};

private:
    std::vector<sv::Error> errors_;
    std::size_t next_ = 0;
};

}  // namespace

// The two Temporary errors are retried and the Closed error ends serve, so accept runs exactly
// three times and the Closed error is what comes back.
TEST(HttpServe, RetriesTemporaryAcceptErrorsAndEndsOnOthers) {
    using sv::Error;
    using sv::ErrorKind;
    ScriptedListener l({Error("accept tcp: too many open files", ErrorKind::Temporary),
                        Error("accept tcp: too many open files", ErrorKind::Temporary),
                        Error("accept tcp 127.0.0.1:0: use of closed network connection", ErrorKind::Closed)});
    sv::TaskGroup tasks;
    Error e = sv::http::serve(l, [](const sv::http::Request&, sv::http::Response&) {}, {}, tasks);
    EXPECT_EQ(l.calls.load(), 3);
    EXPECT_TRUE(e.is(ErrorKind::Closed));
}
