/*
 * Tests execute, which reports status through a sink, reads control requests from a ChangeRequests
 * queue, starts a node built by the fake factory and runs a status-page callback in the
 * background. Each test builds a Fixture whose env() supplies that callback: it counts its calls
 * and blocks on a shared future until the fixture's destructor releases it, so the page keeps the
 * connector open while the test runs. Most tests run execute on an async thread, poll the reports
 * with eventually, then push stop or shutdown or close the queue. They then check the
 * ExecuteResult, the reports, the log and the node's close count.
 */
#include "service_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "fixtures/eventually.h"
#include "fixtures/fake_node.h"
#include "fixtures/temp_dir.h"

namespace sv::svc {
namespace {

namespace fs = std::filesystem;
using sv::testing::eventually;

// Collects the status reports.
struct Reports {
    // Guards all, because the sink is called from execute's thread while the test thread reads
    // through get().
    std::mutex mu;
    std::vector<ServiceStatus> all;
    StatusSink sink() {
        // Captures this, so the Reports must outlive every call of the returned sink; each Fixture
        // owns its Reports for that reason.
        return [this](const ServiceStatus& s) {
            std::lock_guard lock(mu);
            all.push_back(s);
        };
    }
    // Returns a copy taken under the lock, so callers can compare and index it while further
    // reports arrive.
    std::vector<ServiceStatus> get() {
        std::lock_guard lock(mu);
        return all;
    }
};

// Of the three expected statuses, only Running accepts stop and shutdown; the pending ones accept
// no control.
const ServiceStatus kStartPending{State::StartPending, 0, 0};
const ServiceStatus kRunning{State::Running, kAcceptStop | kAcceptShutdown, 0};
const ServiceStatus kStopPending{State::StopPending, 0, 0};

// A missing or unopenable file gives an empty string, which lets tests poll the log before execute
// has written it.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A service environment on a fake node, with a status page that serves until
// released and then fails with "closed for the test".
struct Fixture {
    // dir is nested several levels below a fresh temp root, so a test can check that execute
    // creates the missing parents.
    fs::path root = sv::testing::tempDir("service");
    fs::path dir = root / "ProgramData" / "Velquor" / "Sorvane";
    std::shared_ptr<sv::testing::FakeNode> node = std::make_shared<sv::testing::FakeNode>();
    // Held through shared_ptr because the callback in env() keeps its own copies, which stay valid
    // however long the serving thread runs.
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::atomic<int>> serving = std::make_shared<std::atomic<int>>(0);
    ChangeRequests requests;
    Reports reports;

    // Releasing first wakes any status-page callback still blocked in wait, so it returns before
    // the temp tree is removed; removal errors are ignored.
    ~Fixture() {
        release->set_value();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    ServiceEnv env() {
        // A promise hands out its future only once, so env() may be called at most once per
        // Fixture; share() lets the copied callback wait on it.
        auto f = release->get_future().share();
        auto count = serving;
        // The arguments are the state folder, the hostname "bi-test", a factory that hands out the
        // shared fake node, and the blocking status-page callback.
        return ServiceEnv{dir.string(), "bi-test", sv::testing::factoryFor(node), [f, count](Connector&) {
                              ++*count;
                              f.wait();
                              return Error("closed for the test");
                          }};
    }
    std::string log() { return readFile(dir / "connector.log"); }
};

TEST(ServiceExecute, RunsUntilStopThenClosesTheNode) {
    Fixture fx;
    // done is declared after fx, so its destructor, which waits for the async task, runs before fx
    // is destroyed.
    auto done = std::async(std::launch::async, [&] { return execute(fx.env(), fx.requests, fx.reports.sink()); });
    // The first two reports are start pending, then running.
    ASSERT_TRUE(eventually([&] { return fx.reports.get().size() == 2; }));
    EXPECT_EQ(fx.reports.get(), (std::vector<ServiceStatus>{kStartPending, kRunning}));
    EXPECT_TRUE(eventually([&] { return *fx.serving == 1; })) << "status page served";
    EXPECT_EQ(fx.node->config.hostname, "bi-test");
    // The node's state folder is the tailnet folder inside dir.
    EXPECT_EQ(fs::path(fx.node->config.dir), fx.dir / "tailnet");
    EXPECT_TRUE(fs::is_directory(fx.dir)) << "state folder and its parents created";

    // A pause never comes (not accepted); any other control is ignored.
    fx.requests.push({2, kRunning});
    // Only the interrogation adds a report, so the count goes from 2 to exactly 3 and the ignored
    // control left no trace.
    fx.requests.push({kControlInterrogate, kRunning});
    ASSERT_TRUE(eventually([&] { return fx.reports.get().size() == 3; }));
    EXPECT_EQ(fx.reports.get().back(), kRunning) << "interrogation answered with the current status";
    EXPECT_EQ(fx.node->closes(), 0);

    fx.requests.push({kControlStop, kRunning});
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const ExecuteResult res = done.get();
    EXPECT_FALSE(res.ServiceSpecific);
    EXPECT_EQ(res.ExitCode, 0u);
    EXPECT_EQ(fx.reports.get().back(), kStopPending);
    // Four reports in all: start pending, running, the interrogation's answer and stop pending.
    EXPECT_EQ(fx.reports.get().size(), 4u);
    EXPECT_EQ(fx.node->closes(), 1) << "the node is closed before Execute returns";
}

TEST(ServiceExecute, ShutdownStopsLikeStop) {
    Fixture fx;
    auto done = std::async(std::launch::async, [&] { return execute(fx.env(), fx.requests, fx.reports.sink()); });
    // Shutdown is pushed at once, possibly before running is reported; the queue holds it until
    // execute reads it.
    fx.requests.push({kControlShutdown, kRunning});
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(done.get().ExitCode, 0u);
    EXPECT_EQ(fx.reports.get(), (std::vector<ServiceStatus>{kStartPending, kRunning, kStopPending}));
    EXPECT_EQ(fx.node->closes(), 1);
}

TEST(ServiceExecute, StartFailureLoggedExitCodeOne) {
    Fixture fx;
    fx.node->setStartError("tsnet: no route to the moon");
    // Called directly rather than on a thread: a failed start returns without waiting on the
    // queue.
    const ExecuteResult res = execute(fx.env(), fx.requests, fx.reports.sink());
    EXPECT_FALSE(res.ServiceSpecific);
    EXPECT_EQ(res.ExitCode, 1u);
    EXPECT_EQ(fx.reports.get(), std::vector<ServiceStatus>{kStartPending}) << "never reported running";
    EXPECT_EQ(*fx.serving, 0) << "no status page";
    // regex_match must match the whole log, so it holds exactly one line: a date and time stamp,
    // "start: ", the error text and one line feed.
    const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} start: tsnet: no route to the moon\n)");
    EXPECT_TRUE(std::regex_match(fx.log(), line)) << fx.log();
}

TEST(ServiceExecute, LogFileEmptiedAtEachStart) {
    Fixture fx;
    fs::create_directories(fx.dir);
    // Content left from an earlier start, which execute must remove when it opens the log.
    std::ofstream(fx.dir / "connector.log") << "old line from the last start\n";
    fx.node->setStartError("first failure");
    EXPECT_EQ(execute(fx.env(), fx.requests, fx.reports.sink()).ExitCode, 1u);
    EXPECT_EQ(fx.log().find("old line"), std::string::npos) << fx.log();
    EXPECT_NE(fx.log().find(" start: first failure\n"), std::string::npos) << fx.log();
}

TEST(ServiceExecute, StatusPageFailureLoggedServiceGoesOn) {
    Fixture fx;
    ServiceEnv env = fx.env();
    // Replaces the blocking callback with one that fails at once, so the failure reaches the log
    // while execute keeps running.
    env.ServeStatus = [](Connector&) { return Error("listen tcp 127.0.0.1:7781: address already in use"); };
    auto done = std::async(std::launch::async, [&] { return execute(env, fx.requests, fx.reports.sink()); });
    EXPECT_TRUE(eventually([&] {
        return fx.log().find(" status page: listen tcp 127.0.0.1:7781: address already in use\n") != std::string::npos;
    })) << fx.log();
    EXPECT_TRUE(eventually([&] { return fx.reports.get().size() == 2; }));
    // A 100ms timeout shows execute has not returned after the page failed.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "still running";
    fx.requests.push({kControlStop, kRunning});
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(done.get().ExitCode, 0u);
}

TEST(ServiceExecute, EndOfRequestsReturnsWithoutClose) {
    Fixture fx;
    auto done = std::async(std::launch::async, [&] { return execute(fx.env(), fx.requests, fx.reports.sink()); });
    ASSERT_TRUE(eventually([&] { return fx.reports.get().size() == 2; }));
    // Closing the queue makes execute return without a stop request.
    fx.requests.close();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(done.get().ExitCode, 0u);
    EXPECT_EQ(fx.reports.get().size(), 2u) << "no stop pending";
    // The blocked status-page callback still holds the connector, so the node has not been closed.
    EXPECT_EQ(fx.node->closes(), 0) << "the status page still holds the open connector";
}

TEST(ServiceExecute, UnwritableLogStillRuns) {
    Fixture fx;
    // The log's name taken by a folder: the file cannot be opened.
    fs::create_directories(fx.dir / "connector.log");
    auto done = std::async(std::launch::async, [&] { return execute(fx.env(), fx.requests, fx.reports.sink()); });
    EXPECT_TRUE(eventually([&] { return fx.reports.get().size() == 2; }));
    fx.requests.push({kControlStop, kRunning});
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(done.get().ExitCode, 0u);
}

TEST(ChangeRequestQueue, InOrderThenEnds) {
    // next() returns the requests in push order, then a falsy result once the queue is closed and
    // empty.
    ChangeRequests q;
    q.push({1, {}});
    q.push({4, kRunning});
    q.close();
    auto a = q.next();
    auto b = q.next();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Cmd, 1u);
    EXPECT_EQ(b->Cmd, 4u);
    EXPECT_EQ(b->CurrentStatus, kRunning);
    EXPECT_FALSE(q.next());
}

}  // namespace
}  // namespace sv::svc
