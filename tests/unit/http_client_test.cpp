/*
 * Tests the HTTP client's send function against raw loopback servers and a Router-based server.
 * RawServer accepts connections on its own thread, reads each request up to the blank line after
 * the headers, hands it to a test script and then closes the connection. The tests check the
 * request wire format, when Content-Length is sent, body limits and truncation, error texts and
 * kinds, time limits and cancellation, and a replacement dialer. Expected error texts follow Go's
 * net/http client messages.
 */
#include "http/client.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "http/router.h"
#include "http/server.h"
#include "net/tcp.h"

namespace sv::http {
namespace {

using namespace std::chrono_literals;

// A loopback server that answers each connection with `script`: it gets the
// raw request text (headers and as much body as arrived with them) and the
// connection to write to.
class RawServer {
public:
    using Script = std::function<void(const std::string& request, net::Stream& conn)>;
    // The accept loop ends when accept fails, which the destructor causes by closing the listener.
    explicit RawServer(Script script) : script_(std::move(script)) {
        auto l = net::listenTcp("127.0.0.1:0");
        EXPECT_TRUE(l.ok());
        listener_ = std::move(*l);
        loop_ = std::thread([this] {
            for (;;) {
                auto c = listener_->accept();
                if (!c.ok()) return;
                std::shared_ptr<net::Stream> conn(std::move(*c));
                // Each connection is kept so the destructor can close it and wake scripts still
                // blocked in a read, such as holdOpen. Only the accept thread touches conns_ until
                // the destructor has joined it.
                conns_.push_back(conn);
                tasks_.spawn([this, conn] {
                    std::string got;
                    char buf[4096];
                    // Reads until the header terminator and gives up silently if the peer closes
                    // first. Body bytes may arrive later, so scripts that need them read more
                    // themselves.
                    while (got.find("\r\n\r\n") == std::string::npos) {
                        auto n = conn->read(buf);
                        if (!n.ok() || *n == 0) return;
                        got.append(buf, *n);
                    }
                    script_(got, *conn);
                    conn->close();
                });
            }
        });
    }
    // The order matters. Closing the listener ends the accept loop, and joining it makes conns_
    // stable. Closing the connections then wakes blocked reads, so waiting on the tasks cannot
    // hang.
    ~RawServer() {
        listener_->close();
        loop_.join();
        for (auto& c : conns_) c->close();
        tasks_.wait();
    }
    std::string url(const std::string& path) const { return "http://" + listener_->addr() + path; }
    std::string addr() const { return listener_->addr(); }

private:
    Script script_;
    std::unique_ptr<net::Listener> listener_;
    std::vector<std::shared_ptr<net::Stream>> conns_;
    TaskGroup tasks_;
    std::thread loop_;
};

// A zero maxBodyBytes means no body limit. A zero time limit is used below to mean no time limit.
ClientOptions limits(std::chrono::milliseconds timeLimit, std::size_t maxBodyBytes = 0) {
    ClientOptions o;
    o.timeLimit = timeLimit;
    o.maxBodyBytes = maxBodyBytes;
    return o;
}

// Write errors are ignored; the tests judge only what the client returns.
void writeText(net::Stream& c, std::string_view t) { (void)c.write(std::span<const char>(t.data(), t.size())); }

// Waits until the client goes away.
void holdOpen(net::Stream& c) {
    char buf[256];
    for (;;) {
        auto n = c.read(buf);
        if (!n.ok() || *n == 0) return;
    }
}

TEST(Client, SendsGoLikeRequest) {
    std::promise<std::string> seen;
    RawServer server([&](const std::string& request, net::Stream& c) {
        std::string all = request;
        // Read the rest of the 15-byte body if it came separately.
        char buf[64];
        // Reads until the header end plus 4 plus 15 body bytes are in; e.g. a header end found at
        // index 100 needs 119 bytes.
        while (all.size() < all.find("\r\n\r\n") + 4 + 15) {
            auto n = c.read(buf);
            if (!n.ok() || *n == 0) break;
            all.append(buf, *n);
        }
        seen.set_value(all);
        // The two header spellings X-A and x-a must merge into one list, and the 401 status must
        // come back as a reply, not an error.
        writeText(c, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 4\r\nX-A: 1\r\nx-a: 2\r\n\r\nnope");
    });
    ClientRequest req;
    req.method = "POST";
    // The fragment must not be sent, but the query string must.
    req.url = server.url("/json?x=1#frag");
    req.headers.set("Content-Type", "application/json");
    req.body = R"({"cmd":"login"})";
    auto res = send(limits(5s), req);
    ASSERT_TRUE(res.ok()) << res.error().text();
    EXPECT_EQ(res->status, 401);  // any status is a reply, not an error
    EXPECT_EQ(res->body, "nope");
    EXPECT_FALSE(res->truncated);
    EXPECT_EQ(res->headers.values("X-A"), (std::vector<std::string>{"1", "2"}));

    std::string got = seen.get_future().get();
    // head keeps the last header's CRLF, so every header line can be searched for as CRLF, the
    // line, CRLF.
    std::string head = got.substr(0, got.find("\r\n\r\n") + 2);
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /json?x=1 HTTP/1.1");
    // Checks the Host, Go's User-Agent, the body length and Connection: close.
    for (std::string line : {"Host: " + server.addr(), std::string("User-Agent: Go-http-client/1.1"),
                             std::string("Content-Length: 15"), std::string("Connection: close"),
                             std::string("Content-Type: application/json")})
        EXPECT_NE(head.find("\r\n" + line + "\r\n"), std::string::npos) << line << " missing in\n" << head;
    EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), R"({"cmd":"login"})");
}

TEST(Client, ContentLengthOnlyWhereGoSendsIt) {
    std::vector<std::string> heads;
    std::mutex mu;
    RawServer server([&](const std::string& request, net::Stream& c) {
        {
            std::lock_guard lock(mu);
            heads.push_back(request);
        }
        writeText(c, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    // GET without a body sends no Content-Length, while POST and DELETE send Content-Length: 0.
    for (const char* method : {"GET", "POST", "DELETE"}) {
        ClientRequest req;
        req.method = method;
        req.url = server.url("");  // an empty path asks for "/"
        auto res = send(limits(5s), req);
        ASSERT_TRUE(res.ok()) << res.error().text();
    }
    // Each request is recorded before its reply is written, so all three are present once the
    // sends have returned.
    ASSERT_EQ(heads.size(), 3u);
    // Sixteen characters cover the request line and its CRLF.
    EXPECT_EQ(heads[0].substr(0, 16), "GET / HTTP/1.1\r\n");
    EXPECT_EQ(heads[0].find("Content-Length"), std::string::npos);
    EXPECT_NE(heads[1].find("\r\nContent-Length: 0\r\n"), std::string::npos);
    EXPECT_NE(heads[2].find("\r\nContent-Length: 0\r\n"), std::string::npos);
}

TEST(Client, BodyLimitCutsWithoutWaitingForTheRest) {
    RawServer server([](const std::string& request, net::Stream& c) {
        if (request.find(" /all ") != std::string::npos) {
            writeText(c, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789");
            return;
        }
        if (request.find(" /short ") != std::string::npos) {
            // Announces more than it sends, then hangs up.
            writeText(c, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
            return;
        }
        // A huge body of which only the start ever comes.
        writeText(c, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n0123456789abcdefghij");
        // Only 20 of the announced million bytes are sent and the connection stays open, so a
        // client waiting for the rest would block here.
        holdOpen(c);
    });
    struct Case {
        const char* path;
        std::size_t limit;
        const char* body;
        bool truncated;
    };
    const Case cases[] = {
        {"/all", 10, "0123456789", false},  // exactly the limit
        {"/all", 0, "0123456789", false},   // no limit
        {"/all", 4, "0123", true},
        {"/short", 0, "0123456789", true},  // the read failed part way: no error
        {"/huge", 15, "0123456789abcde", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.path) + " limit " + std::to_string(k.limit));
        ClientRequest req;
        req.url = server.url(k.path);
        // No time limit: a client that waited for the rest would hang here.
        auto res = send(limits(0ms, k.limit), req);
        ASSERT_TRUE(res.ok()) << res.error().text();
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, k.body);
        EXPECT_EQ(res->truncated, k.truncated);
    }
    // A time limit that ends during the body also keeps what arrived.
    ClientRequest req;
    req.url = server.url("/huge");
    // The 300 ms limit ends while the client waits for more of the huge body. The 20 bytes that
    // arrived are returned with truncated set, not as an error.
    auto res = send(limits(300ms), req);
    ASSERT_TRUE(res.ok()) << res.error().text();
    EXPECT_EQ(res->body, "0123456789abcdefghij");
    EXPECT_TRUE(res->truncated);
}

TEST(Client, ErrorsNameTheRequest) {
    auto l = net::listenTcp("127.0.0.1:0");
    ASSERT_TRUE(l.ok());
    std::string closedAddr = (*l)->addr();
    // Resetting the listener frees the port, so the dial is refused.
    l->reset();

    ClientRequest post;
    post.method = "POST";
    post.url = "http://" + closedAddr + "/json";
    auto refused = send(limits(5s), post);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(),
              "Post \"http://" + closedAddr + "/json\": dial tcp " + closedAddr + ": connect: connection refused");
    EXPECT_EQ(refused.error().kind(), ErrorKind::Refused);

    struct Case {
        const char* method;
        const char* url;
        const char* text;
    };
    // Each case fails before any connection. Errors before parsing completes use a parse prefix,
    // while later ones start with the capitalized method.
    const Case cases[] = {
        {"GET", "https://127.0.0.1/x", "Get \"https://127.0.0.1/x\": unsupported protocol scheme \"https\""},
        {"GET", "ftp://h/x", "Get \"ftp://h/x\": unsupported protocol scheme \"ftp\""},
        {"GET", "localhost/x", "Get \"localhost/x\": unsupported protocol scheme \"\""},
        {"PUT", "127.0.0.1:81/x", "parse \"127.0.0.1:81/x\": first path segment in URL cannot contain colon"},
        {"GET", "http://h:8a/x", "parse \"http://h:8a/x\": invalid port \":8a\" after host"},
        {"DELETE", "http:///x", "Delete \"http:///x\": http: no Host in request URL"},
    };
    for (const auto& k : cases) {
        ClientRequest req;
        req.method = k.method;
        req.url = k.url;
        // Empty options are used, since none of these cases reach the network.
        auto res = send({}, req);
        ASSERT_FALSE(res.ok());
        EXPECT_EQ(res.error().text(), k.text);
    }

    // The server closes after reading the headers without replying, so the client reports EOF.
    RawServer hangUp([](const std::string&, net::Stream& c) { c.close(); });
    ClientRequest get;
    get.url = hangUp.url("/");
    auto eof = send(limits(5s), get);
    ASSERT_FALSE(eof.ok());
    EXPECT_EQ(eof.error().text(), "Get \"" + get.url + "\": EOF");
}

TEST(Client, TimeLimitAndCancellation) {
    RawServer silent([](const std::string&, net::Stream& c) { holdOpen(c); });
    ClientRequest req;
    req.method = "POST";
    req.url = silent.url("/json");
    auto t0 = net::Clock::now();
    // The silent server never answers, so the 200 ms limit runs out while awaiting headers. The
    // later check allows 10 ms of clock slack.
    auto res = send(limits(200ms), req);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().text(),
              "Post \"" + req.url + "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
    EXPECT_EQ(res.error().kind(), ErrorKind::Timeout);
    EXPECT_GE(net::Clock::now() - t0, 190ms);

    std::stop_source stop;
    // Empty options set no time limit, so this call ends only when the token is stopped 100 ms
    // later.
    auto pending = std::async(std::launch::async, [&] { return send({}, req, stop.get_token()); });
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
    auto canceled = pending.get();
    ASSERT_FALSE(canceled.ok());
    EXPECT_EQ(canceled.error().text(), "Post \"" + req.url + "\": context canceled");
    EXPECT_EQ(canceled.error().kind(), ErrorKind::Canceled);

    EXPECT_EQ(send({}, req, stop.get_token()).error().kind(), ErrorKind::Canceled);  // stopped before the call
}

TEST(Client, DialerReplacesTcpAndSeesTheUrlsHost) {
    Router router;
    // Echoes the Host the server received, showing what the client put in the request.
    router.handle("/", [](const Request& r, Response& w) { w.write(r.host); });
    auto l = net::listenTcp("127.0.0.1:0");
    ASSERT_TRUE(l.ok());
    TaskGroup tasks;
    // serve runs until the listener closes, and tasks collects per-connection work to wait on.
    std::thread loop([&] { (void)serve(**l, router.handler(), {}, tasks); });

    std::string dialed;
    ClientOptions opt;
    opt.timeLimit = 5s;
    // The dialer receives the URL's host with the default port 80 added, but it connects to the
    // local listener.
    opt.dialer = [&](std::stop_token stop, const std::string& hostPort, std::chrono::milliseconds limit) {
        dialed = hostPort;
        EXPECT_GT(limit.count(), 0);
        return net::dialTcp((*l)->addr(), limit, stop);
    };
    ClientRequest req;
    req.url = "http://velquor-push/v1/send";
    auto res = send(opt, req);
    ASSERT_TRUE(res.ok()) << res.error().text();
    EXPECT_EQ(dialed, "velquor-push:80");
    EXPECT_EQ(res->body, "velquor-push");

    // Many threads at once through one options object.
    opt.dialer = [&](std::stop_token stop, const std::string&, std::chrono::milliseconds limit) {
        return net::dialTcp((*l)->addr(), limit, stop);
    };
    std::vector<std::future<bool>> results;
    for (int i = 0; i < 8; ++i)
        results.push_back(std::async(std::launch::async, [&, i] {
            for (int j = 0; j < 20; ++j) {
                ClientRequest r;
                r.url = "http://h" + std::to_string(i) + ":81/";
                auto got = send(opt, r);
                if (!got.ok() || got->body != "h" + std::to_string(i) + ":81") return false;
            }
            return true;
        }));
    for (auto& r : results) EXPECT_TRUE(r.get());
    (*l)->close();
    loop.join();
    tasks.wait();
}

}  // namespace
}  // namespace sv::http
