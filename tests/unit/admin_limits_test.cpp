// The admin router served over loopback as the admin port serves it: huge
// requests get an error reply before any handler runs.
#include <gtest/gtest.h>

#include <thread>

#include "connector/connector.h"
#include "http/server.h"
#include "net/tcp.h"

using namespace sv;
using namespace std::chrono_literals;

namespace {

class AdminOverTcp : public ::testing::Test {
protected:
    void SetUp() override {
        c.Logf = [](std::string_view) {};
        c.Logins = &cache;
        // Port 0 lets the system pick a free port, and listener->addr() gives the real one to
        // dial.
        auto l = net::listenTcp("127.0.0.1:0");
        ASSERT_TRUE(l.ok());
        listener = std::move(*l);
        http::ServerOptions opt;
        opt.readHeaderTimeout = 10s;
        // The serving loop runs on its own thread, and its result is dropped. readHeaderTimeout
        // bounds how long a client may take to send its headers.
        loop = std::thread([this, opt] { (void)http::serve(*listener, c.adminHandler(), opt, tasks); });
    }
    void TearDown() override {
        // The listener is closed before the join, so the serving thread is not waited on while it
        // still listens. tasks.wait then waits for the work serve started in the group.
        if (listener) listener->close();
        if (loop.joinable()) loop.join();
        tasks.wait();
    }

    // Sends `head` then `body` (stopping when the server stops reading) and
    // returns the start of the reply.
    std::string exchange(const std::string& head, std::size_t bodyBytes = 0) {
        auto conn = net::dialTcp(listener->addr(), 5s);
        EXPECT_TRUE(conn.ok());
        if (!conn.ok()) return "";
        auto& s = **conn;
        s.setDeadline(net::Clock::now() + 20s);
        // Writing on a second thread lets the reply be read while the body is still being sent. A
        // failed write, once the server stops reading or the socket is closed, ends the writer.
        std::thread writer([&] {
            if (!s.write(std::span<const char>(head.data(), head.size())).ok()) return;
            std::string chunk(64 << 10, 'x');
            // The body goes out in 64 KiB chunks, with the last chunk cut to what remains.
            for (std::size_t sent = 0; sent < bodyBytes; sent += chunk.size()) {
                std::size_t n = std::min(chunk.size(), bodyBytes - sent);
                if (!s.write(std::span<const char>(chunk.data(), n)).ok()) return;
            }
        });
        std::string reply;
        char buf[4096];
        // Only the status line and headers are needed, so reading stops at the first blank line,
        // at end of stream or on an error.
        while (reply.find("\r\n\r\n") == std::string::npos) {
            auto n = s.read(buf);
            if (!n.ok() || *n == 0) break;
            reply.append(buf, *n);
        }
        // Closing before the join unblocks a writer still stuck sending the rest of a huge body.
        s.close();
        writer.join();
        return reply;
    }

    LoginCache cache;
    Connector c;
    std::unique_ptr<net::Listener> listener;
    TaskGroup tasks;
    std::thread loop;
};

TEST_F(AdminOverTcp, HugeHeaderGets431) {
    std::string head = "GET /sorvane/v1/info HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2 << 20, 'a') + "\r\n\r\n";
    auto reply = exchange(head);
    EXPECT_EQ(reply.rfind("HTTP/1.1 431 ", 0), 0u) << reply.substr(0, 200);
}

TEST_F(AdminOverTcp, ManyHeaderLinesGet431) {
    std::string head = "GET /sorvane/v1/info HTTP/1.1\r\nHost: x\r\n";
    // 40000 lines of about 40 bytes each.
    for (int i = 0; i < 40000; ++i) head += "X-H" + std::to_string(i) + ": " + std::string(30, 'v') + "\r\n";
    head += "\r\n";
    auto reply = exchange(head);
    EXPECT_EQ(reply.rfind("HTTP/1.1 431 ", 0), 0u) << reply.substr(0, 200);
}

TEST_F(AdminOverTcp, HugeBodyGets413) {
    // One byte over 8 MiB.
    std::size_t size = (8 << 20) + 1;
    std::string head = "POST /sorvane/v1/registry/set HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) +
                       "\r\n\r\n";
    auto reply = exchange(head, size);
    EXPECT_EQ(reply.rfind("HTTP/1.1 413 ", 0), 0u) << reply.substr(0, 200);
}

TEST_F(AdminOverTcp, HugeChunkedBodyGets413) {
    // 8 MiB plus 64 KiB, written below as the chunk size 810000 in hex. Only that chunk header and
    // its data are sent, with no closing chunk.
    std::size_t size = (8 << 20) + (64 << 10);
    std::string head = "POST /sorvane/v1/registry/set HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    auto reply = exchange(head + line, size);
    EXPECT_EQ(reply.rfind("HTTP/1.1 413 ", 0), 0u) << reply.substr(0, 200);
}

TEST_F(AdminOverTcp, BodyWithinTheLimitReachesTheGuard) {
    std::size_t size = 1 << 20;
    std::string head = "POST /sorvane/v1/registry/set HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) +
                       "\r\n\r\n";
    auto reply = exchange(head, size);
    // A 1 MiB body is accepted, and without credentials the guard answers 401.
    EXPECT_EQ(reply.rfind("HTTP/1.1 401 ", 0), 0u) << reply.substr(0, 200);
    // The server writes the header name as Www-Authenticate, so the search uses that spelling.
    EXPECT_NE(reply.find("\r\nWww-Authenticate: Basic realm=\"Sorvane Connector\"\r\n"), std::string::npos) << reply;
}

}  // namespace
