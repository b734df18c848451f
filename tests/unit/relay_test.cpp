/*
 * Tests the relay: a phone dials the FakeNode's loopback port 80, and the connector joins it to
 * the FakeBlueIris address that discovery holds. The fake server echoes after "ECHO", sends a byte
 * pattern after "SEND n", and also answers HTTP. The tests check that a half-close in either
 * direction still lets the other side finish. They also check that ten phones at once each get
 * their own connection, that phones are counted, logged and closed when no server is reachable,
 * and that an open connection keeps its address when discovery switches.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "connector/connector.h"
#include "fixtures/eventually.h"
#include "fixtures/fake_blueiris.h"
#include "fixtures/fake_node.h"
#include "fixtures/log_capture.h"
#include "fixtures/temp_dir.h"
#include "net/tcp.h"

using namespace sv;
using namespace std::chrono_literals;
using sv::testing::eventually;
using sv::testing::FakeBlueIris;
using sv::testing::FakeNode;
using sv::testing::LogCapture;

namespace {

// A started connector whose relay port is a loopback socket.
struct Relay {
    std::shared_ptr<FakeNode> node = std::make_shared<FakeNode>();
    LogCapture log;
    Connector c;
    std::stop_source ctx;

    // Non-empty probePorts turn on discovery over those ports, probing every 50 ms.
    explicit Relay(std::string biAddr, std::vector<int> probePorts = {}) {
        c.Dir = sv::testing::tempDir("relay").string();
        c.BIAddr = std::move(biAddr);
        if (!probePorts.empty()) c.setDiscovery(probePorts, 50ms);
        c.Logf = log.func();
        c.NodeFactory = sv::testing::factoryFor(node);
        EXPECT_TRUE(c.Start(ctx.get_token()).ok());
    }
    // Stops the context, then calls Close, so the connector is shut down before its members go
    // away.
    ~Relay() {
        ctx.request_stop();
        c.Close();
    }
    std::unique_ptr<net::Stream> phone() {
        auto s = net::dialTcp(node->loopbackAddr(80), 2s);
        EXPECT_TRUE(s.ok());
        return std::move(*s);
    }
};

void writeAll(net::Stream& s, const std::string& data) { ASSERT_TRUE(s.write(data).ok()); }

// Reads until end of stream, and stops on a read error too, so a reset connection also ends with
// what arrived so far.
std::string readToEnd(net::Stream& s) {
    std::string out;
    char buf[65536];
    for (;;) {
        auto n = s.read(buf);
        if (!n || *n == 0) return out;
        out.append(buf, *n);
    }
}

// A fixed seed gives the same bytes on every run.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

}  // namespace

TEST(Relay, PhoneHalfClosesAndStillGetsTheWholeAnswer) {
    FakeBlueIris bi;
    Relay r(bi.addr());
    ASSERT_TRUE(eventually([&] { return r.c.blueIrisAddr() == bi.addr(); }));

    auto phone = r.phone();
    // 3 MiB are written from their own thread while this thread reads the echo. If all of it were
    // written before reading, the echo could stall once the socket buffers fill.
    std::string data = randomBytes(3 << 20, 1);
    std::thread writer([&] {
        writeAll(*phone, "ECHO\n" + data);
        ASSERT_TRUE(phone->closeWrite().ok());
    });
    std::string got = readToEnd(*phone);
    writer.join();
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "bytes changed on the way";
    // The finished connection is counted once in Status().Conns.
    EXPECT_TRUE(eventually([&] { return r.c.Status().Conns == 1; }));
}

TEST(Relay, BlueIrisEndsFirstAndThePhoneCanStillSend) {
    FakeBlueIris bi;
    Relay r(bi.addr());
    ASSERT_TRUE(eventually([&] { return r.c.blueIrisAddr() == bi.addr(); }));

    auto phone = r.phone();
    writeAll(*phone, "SEND 100000\n");
    std::string got = readToEnd(*phone);  // Blue Iris's end arrives as end of stream
    ASSERT_EQ(got.size(), 100000u);
    // Every 997th byte is checked against the fake server's pattern.
    for (std::size_t i = 0; i < got.size(); i += 997) ASSERT_EQ(got[i], FakeBlueIris::patternByte(i));

    writeAll(*phone, std::string(5000, 'z'));
    // The phone's write side stays open after the server's end, and 5000 bytes still reach the
    // server.
    EXPECT_TRUE(eventually([&] { return bi.bytesAfterSend() == 5000; }));
    ASSERT_TRUE(phone->closeWrite().ok());
    // Both directions ended: the relay closes the phone connection.
    char b;
    auto n = phone->read({&b, 1});
    // Either an end of stream or a read error counts as the relay having closed the connection.
    EXPECT_TRUE(!n || *n == 0);
}

TEST(Relay, TenPhonesAtOnceEachWithItsOwnBlueIrisConnection) {
    FakeBlueIris bi;
    Relay r(bi.addr());
    ASSERT_TRUE(eventually([&] { return r.c.blueIrisAddr() == bi.addr(); }));

    std::vector<std::thread> phones;
    std::atomic<int> good{0};
    for (unsigned i = 0; i < 10; ++i) {
        phones.emplace_back([&, i] {
            auto p = r.phone();
            // Each phone sends a different size with a different seed, so mixed-up streams
            // wouldn't compare equal.
            std::string data = randomBytes(256 * 1024 + i, i + 10);
            std::thread w([&] {
                writeAll(*p, "ECHO\n" + data);
                (void)p->closeWrite();
            });
            std::string got = readToEnd(*p);
            w.join();
            if (got == data) good++;
        });
    }
    for (auto& t : phones) t.join();
    EXPECT_EQ(good.load(), 10);
    EXPECT_EQ(r.c.Status().Conns, 10);
}

TEST(Relay, WithoutBlueIrisEveryPhoneIsCountedLoggedAndClosed) {
    // A fake server is opened and destroyed only to get a port where nothing listens.
    int dead;
    {
        FakeBlueIris gone;
        dead = gone.port();
    }
    // Never found.
    {
        Relay r("127.0.0.1:" + std::to_string(dead));
        ASSERT_TRUE(eventually([&] { return !r.c.Status().BIError.empty(); }));
        for (int i = 0; i < 2; ++i) {
            auto p = r.phone();
            // With no server found, each phone gets nothing back and is closed.
            EXPECT_EQ(readToEnd(*p), "");
        }
        EXPECT_TRUE(eventually([&] { return r.c.Status().Conns == 2; }));
        EXPECT_EQ(r.log.count("phone connected, but Blue Iris wasn't found on this PC"), 2);
    }
    // Found once, then gone: the old address is tried and the failure logged.
    {
        // Held in a unique_ptr so the server can be destroyed after discovery has found it.
        auto bi = std::make_unique<FakeBlueIris>();
        std::string addr = bi->addr();
        Relay r(addr);
        ASSERT_TRUE(eventually([&] { return r.c.blueIrisAddr() == addr; }));
        bi.reset();
        auto p = r.phone();
        EXPECT_EQ(readToEnd(*p), "");
        EXPECT_TRUE(eventually([&] { return r.c.Status().Conns == 1; }));
        bool logged = false;
        // A logged line must start with the old address and mention the refusal.
        for (const auto& line : r.log.lines())
            if (line.rfind("Blue Iris at " + addr + ": ", 0) == 0 && line.find("refused") != std::string::npos)
                logged = true;
        EXPECT_TRUE(logged);
    }
}

TEST(Relay, AConnectionKeepsItsAddressWhenDiscoveryMovesOn) {
    int first;
    {
        FakeBlueIris probe;
        first = probe.port();
    }
    FakeBlueIris old;
    // Nothing listens on the first probe port yet, so discovery settles on old at the second port.
    Relay r("", {first, old.port()});
    ASSERT_TRUE(eventually([&] { return r.c.blueIrisAddr() == old.addr(); }));

    auto phone = r.phone();
    writeAll(*phone, "ECHO\nbefore ");
    FakeBlueIris newer({{"admin", "secret", true}}, "127.0.0.1:" + std::to_string(first));
    // Once newer listens on the first port, discovery switches to it.
    ASSERT_TRUE(eventually([&] { return r.c.blueIrisAddr() == newer.addr(); }));
    // The open connection still reaches the old Blue Iris.
    writeAll(*phone, "after");
    ASSERT_TRUE(phone->closeWrite().ok());
    EXPECT_EQ(readToEnd(*phone), "before after");

    // The next one goes to the new address.
    int before = newer.requests();
    auto next = r.phone();
    writeAll(*next, "GET / HTTP/1.1\r\nHost: bi\r\nConnection: close\r\n\r\n");
    EXPECT_NE(readToEnd(*next).find("Blue Iris"), std::string::npos);
    // Exactly one more request reached newer, the one from the new connection.
    EXPECT_EQ(newer.requests(), before + 1);
}
