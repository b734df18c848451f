/*
 * Tests listenTcp, dialTcp and their Stream and Listener objects: half close, one reading and one
 * writing thread on a single stream, deadlines, closing from another thread, error kinds and
 * texts, address forms and a dial that gets no answer. connectedPair runs accept on an async task
 * while dialing, since accept blocks until the dial arrives. Unanswered fills the accept queue of
 * a listener with a zero backlog, using boost::asio sockets whose io_context never runs, so later
 * dials stay pending.
 */
#include "net/tcp.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

namespace sv::net {
namespace {

using namespace std::chrono_literals;

// The listener is declared first, so it is destroyed after both streams.
struct Pair {
    std::unique_ptr<Listener> listener;
    std::unique_ptr<Stream> client, server;
};

Pair connectedPair() {
    Pair p;
    auto l = listenTcp("127.0.0.1:0");
    EXPECT_TRUE(l.ok()) << l.error().text();
    p.listener = std::move(*l);
    // accept blocks until the dial below arrives, so it runs on its own task; it captures p by
    // reference, which lives past get().
    auto accepted = std::async(std::launch::async, [&] { return p.listener->accept(); });
    auto c = dialTcp(p.listener->addr(), 5s);
    EXPECT_TRUE(c.ok()) << c.error().text();
    auto s = accepted.get();
    EXPECT_TRUE(s.ok()) << s.error().text();
    p.client = std::move(*c);
    p.server = std::move(*s);
    return p;
}

// Reads until the end of the stream.
std::string readAll(Stream& s) {
    // A zero-byte read marks the end of the stream; an error also ends the loop with what was read
    // so far, after failing the test.
    std::string out;
    char buf[4096];
    for (;;) {
        auto n = s.read(buf);
        EXPECT_TRUE(n.ok()) << n.error().text();
        if (!n.ok() || *n == 0) return out;
        out.append(buf, *n);
    }
}

// The whole text is passed to one write call; the large-data test relies on every byte being sent
// before it returns.
Result<void> writeText(Stream& s, std::string_view t) { return s.write(std::span<const char>(t.data(), t.size())); }

TEST(Tcp, HalfCloseEachWayKeepsTheOtherDirection) {
    auto p = connectedPair();
    // Client ends its side first; the server still answers afterwards.
    ASSERT_TRUE(writeText(*p.client, "request").ok());
    ASSERT_TRUE(p.client->closeWrite().ok());
    EXPECT_EQ(readAll(*p.server), "request");
    ASSERT_TRUE(writeText(*p.server, "answer").ok());
    ASSERT_TRUE(p.server->closeWrite().ok());
    EXPECT_EQ(readAll(*p.client), "answer");

    // And the other way round on a fresh pair: the server ends first, the
    // client keeps sending.
    auto q = connectedPair();
    ASSERT_TRUE(q.server->closeWrite().ok());
    // The server's half close lets the client's read see the end at once, with nothing read.
    EXPECT_EQ(readAll(*q.client), "");
    ASSERT_TRUE(writeText(*q.client, "still here").ok());
    ASSERT_TRUE(q.client->closeWrite().ok());
    EXPECT_EQ(readAll(*q.server), "still here");
}

TEST(Tcp, ConcurrentReaderAndWriterCopyLargeData) {
    auto p = connectedPair();
    // 8 << 20 is 8 MiB. Each byte is i*7 + i/4096, truncated to char, so the pattern shifts every
    // 4096 bytes and reordered or repeated blocks show; i=4096 gives 28673, whose low byte is 1.
    std::string data(8 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 4096);
    // Writing runs on its own thread, because the echo can only drain while the client also reads;
    // with one thread the socket buffers would fill and block.
    std::thread writer([&] {
        EXPECT_TRUE(writeText(*p.client, data).ok());
        EXPECT_TRUE(p.client->closeWrite().ok());
    });
    // Echo on the server with one reading and one writing thread at once.
    std::thread echo([&] {
        char buf[65536];
        for (;;) {
            auto n = p.server->read(buf);
            if (!n.ok() || *n == 0) break;
            ASSERT_TRUE(p.server->write(std::span<const char>(buf, *n)).ok());
        }
        // After the client's half close reaches the echo, closing its write side lets the client's
        // readAll end.
        EXPECT_TRUE(p.server->closeWrite().ok());
    });
    std::string back = readAll(*p.client);
    writer.join();
    echo.join();
    EXPECT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data);
}

TEST(Tcp, DeadlineWakesBlockedReadAndWrite) {
    auto p = connectedPair();
    // The server sends nothing, so this read blocks until the 100ms deadline.
    p.client->setDeadline(Clock::now() + 100ms);
    char buf[16];
    auto r = p.client->read(buf);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::Timeout);
    EXPECT_EQ(r.error().text(), "i/o timeout");
    // Once timed out, the stream stays so.
    EXPECT_EQ(p.client->read(buf).error().kind(), ErrorKind::Timeout);

    // A writer blocked on a peer that never reads.
    auto q = connectedPair();
    // The server never reads, so once the socket buffers fill a write blocks until the 200ms
    // deadline; up to 1000 chunks of 1 MiB bound the loop.
    q.client->setDeadline(Clock::now() + 200ms);
    std::string chunk(1 << 20, 'x');
    Result<void> w;
    for (int i = 0; i < 1000 && (w = writeText(*q.client, chunk)).ok(); ++i) {
    }
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().kind(), ErrorKind::Timeout);
}

TEST(Tcp, DeadlineInThePastFailsAtOnceAndRemovedDeadlineNeverFires) {
    auto p = connectedPair();
    char buf[16];
    // A deadline already past fails the read without blocking.
    p.client->setDeadline(Clock::now() - 1s);
    EXPECT_EQ(p.client->read(buf).error().kind(), ErrorKind::Timeout);

    auto q = connectedPair();
    q.client->setDeadline(Clock::now() + 50ms);
    // Each setDeadline replaces the previous one, and nullopt removes it, so neither side times
    // out during the 200ms sleep.
    q.client->setDeadline(Clock::now() + 60s);  // moved further out
    q.server->setDeadline(Clock::now() + 50ms);
    q.server->setDeadline(std::nullopt);  // removed
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(writeText(*q.server, "late").ok());
    auto n = q.client->read(buf);
    ASSERT_TRUE(n.ok()) << n.error().text();
    EXPECT_EQ(std::string(buf, *n), "late");
    ASSERT_TRUE(writeText(*q.client, "back").ok());
    n = q.server->read(buf);
    ASSERT_TRUE(n.ok()) << n.error().text();
    EXPECT_EQ(std::string(buf, *n), "back");
}

TEST(Tcp, CloseFromAnotherThreadWakesReadAndAccept) {
    auto p = connectedPair();
    auto reader = std::async(std::launch::async, [&] {
        char buf[16];
        // Blocks, since the server sends nothing.
        return p.client->read(buf);
    });
    // The pause lets the read start blocking before close is called from this thread.
    std::this_thread::sleep_for(50ms);
    p.client->close();
    p.client->close();  // twice is fine
    auto r = reader.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::Closed);
    EXPECT_EQ(readAll(*p.server), "");  // the peer sees the end of the stream

    auto acceptor = std::async(std::launch::async, [&] { return p.listener->accept(); });
    std::this_thread::sleep_for(50ms);
    p.listener->close();
    auto a = acceptor.get();
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().kind(), ErrorKind::Closed);
    // After close, accept fails at once instead of blocking.
    EXPECT_FALSE(p.listener->accept().ok());
}

TEST(Tcp, DialRefusedHasGoText) {
    auto l = listenTcp("127.0.0.1:0");
    ASSERT_TRUE(l.ok());
    std::string addr = (*l)->addr();
    // Destroying the listener frees the port, so the dial below is refused.
    l->reset();  // nobody listens there any more
    auto c = dialTcp(addr, 5s);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().text(), "dial tcp " + addr + ": connect: connection refused");
    EXPECT_EQ(c.error().kind(), ErrorKind::Refused);
}

TEST(Tcp, AddressesAndNames) {
    auto l = listenTcp("127.0.0.1:0");
    ASSERT_TRUE(l.ok());
    std::string addr = (*l)->addr();
    // addr() reports the port actually chosen, not the 0 that was asked for.
    EXPECT_EQ(addr.rfind("127.0.0.1:", 0), 0u);
    EXPECT_NE(addr, "127.0.0.1:0");
    std::string port = addr.substr(addr.find(':') + 1);

    auto accepted = std::async(std::launch::async, [&] { return (*l)->accept(); });
    auto c = dialTcp("localhost:" + port, 5s);  // a name, resolved
    ASSERT_TRUE(c.ok()) << c.error().text();
    auto s = accepted.get();
    ASSERT_TRUE(s.ok());
    // The client reports the numeric address it reached, not the name it dialed.
    EXPECT_EQ((*c)->remoteAddr(), addr);
    EXPECT_EQ((*s)->remoteAddr().rfind("127.0.0.1:", 0), 0u);

    // A second listen on a bound address fails with the bind error text.
    auto taken = listenTcp(addr);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().text(), "listen tcp " + addr + ": bind: address already in use");

    EXPECT_EQ(dialTcp("127.0.0.1", 1s).error().text(), "dial tcp: address 127.0.0.1: missing port in address");
    // 99999 is beyond the 0 to 65535 port range.
    EXPECT_FALSE(dialTcp("127.0.0.1:99999", 1s).ok());
}

TEST(Tcp, Ipv6Literal) {
    auto l = listenTcp("[::1]:0");
    // Skipped when the system cannot bind the IPv6 loopback address.
    if (!l.ok()) GTEST_SKIP() << "no IPv6 loopback: " << l.error().text();
    std::string addr = (*l)->addr();
    EXPECT_EQ(addr.rfind("[::1]:", 0), 0u);
    auto accepted = std::async(std::launch::async, [&] { return (*l)->accept(); });
    auto c = dialTcp(addr, 5s);
    ASSERT_TRUE(c.ok()) << c.error().text();
    ASSERT_TRUE(accepted.get().ok());
}

// A listener whose accept queue is full: further connects get no answer, so
// they stay pending until the time limit or a stop.
struct Unanswered {
    // io is never run, so none of the connect handlers are ever called.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor{io};
    std::vector<boost::asio::ip::tcp::socket> fill;
    std::string addr;

    Unanswered() {
        using boost::asio::ip::tcp;
        tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), 0);
        acceptor.open(ep.protocol());
        acceptor.bind(ep);
        // With a backlog of 0 the accept queue fills after a few connects, and nothing ever
        // accepts them.
        acceptor.listen(0);
        addr = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
        for (int i = 0; i < 8; ++i) {
            tcp::socket s(io);
            s.open(tcp::v4());
            s.async_connect(acceptor.local_endpoint(), [](const boost::system::error_code&) {});  // io never runs
            fill.push_back(std::move(s));
        }
        // The pause gives the system time to queue the eight connects before any test dial.
        std::this_thread::sleep_for(100ms);
    }
};

TEST(Tcp, DialTimeLimitAndStop) {
    Unanswered u;
    auto t0 = Clock::now();
    auto c = dialTcp(u.addr, 200ms);
    ASSERT_FALSE(c.ok());
    // Some systems refuse connects beyond the backlog instead of leaving them pending; the test is
    // skipped there.
    if (c.error().kind() == ErrorKind::Refused) GTEST_SKIP() << "this system refuses connections beyond the backlog";
    EXPECT_EQ(c.error().kind(), ErrorKind::Timeout);
    EXPECT_EQ(c.error().text(), "dial tcp " + u.addr + ": i/o timeout");
    // At least 190ms must pass, leaving 10ms slack on the 200ms limit.
    EXPECT_GE(Clock::now() - t0, 190ms);

    std::stop_source stop;
    // With a 0ms limit the dial ends only through the stop, returning Canceled rather than
    // Timeout.
    auto pending = std::async(std::launch::async, [&] { return dialTcp(u.addr, 0ms, stop.get_token()); });
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
    auto d = pending.get();
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().kind(), ErrorKind::Canceled);
    EXPECT_EQ(d.error().text(), "dial tcp " + u.addr + ": operation was canceled");

    // A stop requested before the call.
    EXPECT_EQ(dialTcp(u.addr, 0ms, stop.get_token()).error().kind(), ErrorKind::Canceled);
}

}  // namespace
}  // namespace sv::net
