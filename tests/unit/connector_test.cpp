/*
 * Exercises Connector start-up, shutdown and its discovery loop against a fake node and fake
 * servers. A test fills in the state folder, hostname, log function and node factory, then calls
 * Start with a stop token. The tests check that the folder is made, that the node is configured
 * with a tailnet subfolder, and that loopback ports 80 and 7782 are served. The failure cases show
 * three things: a folder error stops Start before the factory runs, a node error comes back
 * unchanged, and a failed admin listen still leaves port 80 accepting. The discovery tests run
 * findBlueIris on a thread with short intervals set by setDiscovery, and poll Status and the log
 * with eventually until the token is stopped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "connector/connector.h"
#include "fixtures/fake_blueiris.h"
#include "fixtures/fake_node.h"
#include "fixtures/eventually.h"
#include "fixtures/log_capture.h"
#include "fixtures/temp_dir.h"
#include "net/tcp.h"

using namespace sv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sv::testing::FakeBlueIris;
using sv::testing::FakeNode;
using sv::testing::LogCapture;

namespace {

using sv::testing::tempDir;

using sv::testing::eventually;

int freePort() {
    auto l = net::listenTcp("127.0.0.1:0");
    std::string a = (*l)->addr();
    return std::stoi(a.substr(a.rfind(':') + 1));
}

}  // namespace

TEST(ConnectorStart, ConfiguresTheNodeAndListensOnBothPorts) {
    auto node = std::make_shared<FakeNode>();
    LogCapture log;
    Connector c;
    // The state folder sits one level below a fresh temp path, so Start has to create it, as the
    // next check confirms.
    c.Dir = (tempDir("start") / "state").string();
    c.Hostname = "bi-test";
    c.Logf = log.func();
    c.NodeFactory = sv::testing::factoryFor(node);
    std::stop_source ctx;
    ASSERT_TRUE(c.Start(ctx.get_token()).ok());

    EXPECT_TRUE(fs::is_directory(c.Dir));
    EXPECT_EQ(node->config.dir, (fs::path(c.Dir) / "tailnet").string());
    EXPECT_EQ(node->config.hostname, "bi-test");
    EXPECT_FALSE(node->config.controlURL.empty());
    // The fake node must hold a loopback listener on both the web port 80 and the admin port 7782
    // once Start has returned.
    EXPECT_FALSE(node->loopbackAddr(80).empty());
    EXPECT_FALSE(node->loopbackAddr(7782).empty());
    EXPECT_EQ(c.Status().State, "");  // the fake reports an empty state until told

    // Close is called twice on purpose: the second call must do nothing, so the node is closed
    // exactly once.
    c.Close();
    c.Close();
    EXPECT_EQ(node->closes(), 1);
    EXPECT_EQ(c.Status().State, "Stopped");
    // After Close no phone is accepted.
    auto phone = net::dialTcp(node->loopbackAddr(80), 1s);
    // The dial to port 80 must now fail.
    EXPECT_FALSE(phone.ok());
    // The token given to Start is stopped only after Close, so Close alone has to shut the
    // listeners.
    ctx.request_stop();
}

TEST(ConnectorStart, FolderErrorNamesThePartThatFailed) {
    // A regular file is written at the temp path, so making folders beneath it must fail.
    auto file = tempDir("notdir");
    { std::ofstream(file.string()) << "x"; }
    Connector c;
    c.Dir = (file / "sub" / "deeper").string();
    c.Logf = [](std::string_view) {};
    // A default stop token is passed; it never fires.
    auto r = c.Start({});
    ASSERT_FALSE(r.ok());
    // The error names the path component that failed, which is the file itself and not sub or
    // deeper.
    EXPECT_EQ(r.error().text(), "mkdir " + file.string() + ": not a directory");
    fs::remove(file);
}

TEST(ConnectorStart, Failures) {
    // A state folder that cannot be created: the node is never made.
    auto file = tempDir("file");
    // The parent is made first so the file write below has somewhere to go.
    fs::create_directories(file.parent_path());
    { std::ofstream(file.string()) << "x"; }
    auto node = std::make_shared<FakeNode>();
    bool made = false;
    Connector bad;
    bad.Dir = (file / "sub").string();
    bad.Logf = [](std::string_view) {};
    // Wraps the normal factory so the test can see whether Start ever asked for a node.
    bad.NodeFactory = [&](const overlay::Config& cfg) {
        made = true;
        return sv::testing::factoryFor(node)(cfg);
    };
    EXPECT_FALSE(bad.Start({}).ok());
    EXPECT_FALSE(made);
    bad.Close();
    fs::remove(file);

    // The node cannot start: its error comes back unchanged, Close does nothing.
    auto failing = std::make_shared<FakeNode>();
    // The text is compared verbatim below, so Start must return the node's error without adding a
    // prefix.
    failing->setStartError("tsnet: no way");
    Connector c2;
    c2.Dir = tempDir("nostart").string();
    c2.Logf = [](std::string_view) {};
    c2.NodeFactory = sv::testing::factoryFor(failing);
    auto r = c2.Start({});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "tsnet: no way");
    // Even after a failed start, Status reports Stopped.
    EXPECT_EQ(c2.Status().State, "Stopped");
    c2.Close();

    // The admin port cannot be opened: the error comes back, the relay keeps running.
    auto half = std::make_shared<FakeNode>();
    // Only the admin address is made to fail; port 80 on the same fake still listens.
    half->failListen(":7782", "listen tcp :7782: address already in use");
    LogCapture log;
    Connector c3;
    c3.Dir = tempDir("half").string();
    c3.Logf = log.func();
    c3.NodeFactory = sv::testing::factoryFor(half);
    // The only discovery candidate is a port with nothing on it, so no server is found and relayed
    // connections are closed at once.
    c3.setDiscovery({freePort()}, 10s);
    std::stop_source ctx;
    auto r3 = c3.Start(ctx.get_token());
    ASSERT_FALSE(r3.ok());
    EXPECT_EQ(r3.error().text(), "listen tcp :7782: address already in use");
    auto phone = net::dialTcp(half->loopbackAddr(80), 1s);
    ASSERT_TRUE(phone.ok());
    char b;
    // A zero-byte read means the connector accepted the connection and then closed it.
    EXPECT_EQ((*phone)->read({&b, 1}).value(), 0u);  // accepted, counted, closed: no Blue Iris yet
    // The count is polled because it may be updated after the close the client already saw.
    EXPECT_TRUE(eventually([&] { return c3.Status().Conns == 1; }));
    // Stop is requested before Close, so the relay and discovery loop wind down before the node is
    // closed.
    ctx.request_stop();
    c3.Close();
}

TEST(Discovery, FindsTheFirstAnsweringPortInOrder) {
    FakeBlueIris a, b;
    int dead = freePort();
    // The dead port fails, b answers next, and a is never probed: the order of the list decides,
    // not the order the fakes were made.
    auto r = FindBlueIris("127.0.0.1", {dead, b.port(), a.port()});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, b.addr());
    EXPECT_EQ(a.requests(), 0);  // later ports are not probed

    auto none = FindBlueIris("127.0.0.1", {dead});
    ASSERT_FALSE(none.ok());
    // The failure text lists the tried ports in Go list form, e.g. [54321].
    EXPECT_EQ(none.error().text(), "Blue Iris's web server didn't answer on ports [" + std::to_string(dead) + "]");
    // Pins the default candidate ports and their order.
    EXPECT_EQ(blueIrisPorts, (std::vector<int>{81, 80, 8080, 8081, 82}));
}

TEST(Discovery, TracksMovesLossAndReturnLoggingOncePerChange) {
    auto first = std::make_unique<FakeBlueIris>();
    int port1 = first->port();
    int port2 = freePort();
    LogCapture log;
    Connector c;
    c.Logf = log.func();
    // Two candidate ports and a 50 ms interval keep each discovery cycle short.
    c.setDiscovery({port1, port2}, 50ms);
    std::stop_source ctx;
    // The loop runs until the stop token fires, and the test joins it at the end.
    std::thread loop([&] { c.findBlueIris(ctx.get_token()); });

    const std::string at1 = "Blue Iris web server at 127.0.0.1:" + std::to_string(port1);
    ASSERT_TRUE(eventually([&] { return c.blueIrisAddr() == first->addr(); }));
    // Blue Iris stops: the old address stays, the failure is logged once.
    first.reset();
    // The lost line lists both tried ports. BIError holds the same text without its leading
    // 11-character prefix, as checked below.
    const std::string lost = "Blue Iris: Blue Iris's web server didn't answer on ports [" + std::to_string(port1) +
                             " " + std::to_string(port2) + "]";
    ASSERT_TRUE(eventually([&] { return log.count(lost) == 1; }));
    // Sleeping across several 50 ms cycles shows that a repeated failure is not logged again.
    std::this_thread::sleep_for(200ms);  // several failing cycles
    EXPECT_EQ(log.count(lost), 1);
    auto s = c.Status();
    // The last good address is kept while no server answers.
    EXPECT_EQ(s.BIAddr, "127.0.0.1:" + std::to_string(port1));
    EXPECT_EQ(s.BIError, lost.substr(11));

    // It comes back at the same address: the error is cleared, nothing logged.
    auto back = std::make_unique<FakeBlueIris>(std::vector<FakeBlueIris::User>{{"admin", "secret", true}},
                                               "127.0.0.1:" + std::to_string(port1));
    // A server back on the same port clears the error without a new log line. The log still holds
    // one found line and one lost line.
    ASSERT_TRUE(eventually([&] { return c.Status().BIError.empty(); }));
    EXPECT_EQ(log.count(at1), 1);
    EXPECT_EQ(log.lines().size(), 2u);

    // It moves to the second port: logged once.
    back.reset();
    // Waiting for the second lost line makes sure the loop saw this outage before the new server
    // starts.
    ASSERT_TRUE(eventually([&] { return log.count(lost) == 2; }));
    FakeBlueIris moved({{"admin", "secret", true}}, "127.0.0.1:" + std::to_string(port2));
    ASSERT_TRUE(eventually([&] { return c.blueIrisAddr() == moved.addr(); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(log.count("Blue Iris web server at " + moved.addr()), 1);
    EXPECT_EQ(c.Status().BIError, "");
    // Four lines: found at port1, lost, lost again, found at port2.
    EXPECT_EQ(log.lines().size(), 4u);

    ctx.request_stop();
    loop.join();
}

TEST(Discovery, ConfiguredAddressIsOnlyConfirmed) {
    FakeBlueIris onDefaultList;
    int dead = freePort();
    LogCapture log;
    Connector c;
    c.Logf = log.func();
    // The configured address points at a dead port, while the candidate list holds a live fake.
    c.BIAddr = "127.0.0.1:" + std::to_string(dead);
    c.setDiscovery({onDefaultList.port()}, 30ms);
    std::stop_source ctx;
    std::thread loop([&] { c.findBlueIris(ctx.get_token()); });
    const std::string failure = "Blue Iris: no Blue Iris answer at " + c.BIAddr;
    // Only the configured address is tried, and the failure message names it.
    ASSERT_TRUE(eventually([&] { return log.count(failure) == 1; }));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(log.count(failure), 1);
    EXPECT_EQ(c.blueIrisAddr(), "");
    // Confirms that the candidate list was never used while an address is configured.
    EXPECT_EQ(onDefaultList.requests(), 0);

    // The pause ends at once with the context.
    auto t0 = std::chrono::steady_clock::now();
    ctx.request_stop();
    loop.join();
    // A loose bound: stopping must not wait out a long probe or pause.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);

    Connector ok;
    LogCapture okLog;
    ok.Logf = okLog.func();
    ok.BIAddr = onDefaultList.addr();
    // With a 10 s interval, the join below finishing in under a second shows that the wait between
    // checks ends as soon as stop is requested.
    ok.setDiscovery({}, 10s);
    std::stop_source ctx2;
    std::thread loop2([&] { ok.findBlueIris(ctx2.get_token()); });
    ASSERT_TRUE(eventually([&] { return ok.blueIrisAddr() == onDefaultList.addr(); }));
    // Success at the configured address logs exactly one line.
    EXPECT_EQ(okLog.lines(), std::vector<std::string>{"Blue Iris web server at " + onDefaultList.addr()});
    auto t1 = std::chrono::steady_clock::now();
    ctx2.request_stop();
    loop2.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 1s);
}
