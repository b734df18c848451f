/*
 * Drives the pusher's poll against FakeBlueIris and its BlueIrisAlerts, using a manual clock and a
 * send function that records each batch in place of a push server. World builds and starts a
 * Connector so discovery finds the fake server. It then replaces the pusher's tick, now, since and
 * send, and records discovery's own login as probes so logins() counts only the pusher's. The
 * tests cover when no requests go out, how logins and sessions are reused and retried, how often
 * the camera list is fetched, login error texts, batches of 50, removal of dead tokens, and how
 * run logs a failed batch.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "connector/connector.h"
#include "fixtures/blueiris_alerts.h"
#include "fixtures/eventually.h"
#include "fixtures/fake_blueiris.h"
#include "fixtures/fake_push_server.h"
#include "fixtures/log_capture.h"
#include "fixtures/temp_dir.h"
#include "push/protect.h"
#include "push/pusher.h"

using namespace sv;
using namespace std::chrono_literals;
using sv::testing::BlueIrisAlerts;
using sv::testing::FakeBlueIris;
using sv::testing::LogCapture;

namespace {

// The epoch second the manual clock starts at; since is set to it too.
constexpr std::int64_t T0 = 1797382800;

// A started connector with a fake Blue Iris, a manual clock and a sender that
// records what it is given.
struct World {
    FakeBlueIris bi{{{"admin", "secret", true}, {"viewer", "pw:1", false}}};
    BlueIrisAlerts alerts{bi, {{"admin", "secret", true}, {"viewer", "pw:1", false}}};
    std::shared_ptr<sv::testing::FakeNode> node = std::make_shared<sv::testing::FakeNode>();
    LogCapture log;
    Connector c;
    std::stop_source ctx;
    sv::pusher* p = nullptr;

    std::mutex sentMu;
    // Each send call appends its batch under sentMu, because run's thread calls send as well as
    // the test's.
    std::vector<std::vector<pushPush>> batches;
    // When reply is unset, send answers every batch with empty results.
    std::function<Result<pushResults>(const std::vector<pushPush>&)> reply;
    // Atomic because now is read from the pusher's thread while the test sets it.
    std::atomic<std::int64_t> clock{T0};
    int probes = 0;
    int logins() { return alerts.count("login") - probes; }

    explicit World(bool start = true) {
        c.Dir = sv::testing::tempDir("push-worker").string();
        c.Logf = log.func();
        c.BIAddr = bi.addr();
        c.NodeFactory = sv::testing::factoryFor(node);
        p = &c.pusher();
        p->tick = 1h;  // the tests poll by hand
        p->now = [this] { return pusher::Clock::time_point(std::chrono::seconds(clock.load())); };
        p->since = T0;
        p->send = [this](std::stop_token, const std::vector<pushPush>& batch) -> Result<pushResults> {
            std::lock_guard lock(sentMu);
            batches.push_back(batch);
            if (reply) return reply(batch);
            return pushResults{std::vector<pushResult>{}};
        };
        if (start) {
            EXPECT_TRUE(c.Start(ctx.get_token()).ok());
            EXPECT_TRUE(sv::testing::eventually([&] { return !c.blueIrisAddr().empty(); }));
            // Discovery logs in once itself, so that count is taken off what logins() reports.
            probes = alerts.count("login");  // discovery's probe
        }
    }
    // Stopping ctx ends the connector's threads before the members are destroyed.
    ~World() { ctx.request_stop(); }

    // Every token is 32 'c's plus the tail, so tails keep tokens distinct and in a known order.
    // The phone is added under mu.
    void addPhone(const std::string& tail, std::map<std::string, std::string> cams) {
        PushPhone ph;
        ph.Token = std::string(32, 'c') + tail;
        ph.Name = "phone " + tail;
        ph.Cameras = std::move(cams);
        std::lock_guard lock(p->mu);
        p->st.Phones.push_back(ph);
    }
    // The login is the user, a NUL, then the password, sealed with dpapi. Clearing session makes
    // the next poll log in with the new login.
    void saveLogin(const std::string& user, const std::string& password) {
        std::string l = user;
        l += '\0';
        l += password;
        auto sealed = dpapi(l, true);
        ASSERT_TRUE(sealed.ok());
        std::lock_guard lock(p->mu);
        p->st.Login = *sealed;
        p->session.clear();
    }
    // The total number of pushes across all recorded batches.
    std::size_t sent() {
        std::lock_guard lock(sentMu);
        std::size_t n = 0;
        for (const auto& b : batches) n += b.size();
        return n;
    }
};

}  // namespace

TEST(PushWorker, NobodyWantsAlertsNoRequests) {
    World w;
    w.addPhone("1", {{"Front", "off"}});
    w.saveLogin("admin", "secret");
    int before = w.bi.requests();
    // The only camera is "off", so the poll asks the server nothing, yet since still moves to the
    // clock, T0+30.
    w.alerts.add({"Front", "@1", "person:90%", T0 + 5});
    w.clock = T0 + 30;
    ASSERT_TRUE(w.p->poll({}).ok());
    EXPECT_EQ(w.bi.requests(), before);
    EXPECT_EQ(w.p->since, T0 + 30);
    // The phone switches the camera on: the alert raised meanwhile stays unsent.
    {
        std::lock_guard lock(w.p->mu);
        w.p->st.Phones[0].Cameras["Front"] = "all";
    }
    ASSERT_TRUE(w.p->poll({}).ok());
    EXPECT_EQ(w.sent(), 0u);
    // The alert list is asked from since minus one, T0+29, so the alert at T0+5, raised while the
    // camera was off, falls outside it.
    EXPECT_EQ(w.alerts.startdates(), std::vector<std::int64_t>{T0 + 29});
}

TEST(PushWorker, LogsInWithTheSavedLoginAndDelivers) {
    World w;
    w.addPhone("1", {{"front", "ai"}});
    w.saveLogin("viewer", "pw:1");
    w.alerts.setCameras({{"front", "Front Door"}});
    w.alerts.add({"front", "@1.bvr", "person:93%", T0 + 3});
    w.alerts.add({"front", "@0.bvr", "", T0 - 100});  // before the connector started
    ASSERT_TRUE(w.p->poll({}).ok());
    // One login takes two requests, so a single login shows as 2.
    EXPECT_EQ(w.logins(), 2);
    EXPECT_EQ(w.alerts.count("alertlist"), 1);
    EXPECT_EQ(w.alerts.count("camlist"), 1);
    // The first request starts at T0-1, one second before since, so the alert from T0-100 isn't
    // asked for.
    EXPECT_EQ(w.alerts.startdates(), std::vector<std::int64_t>{T0 - 1});
    ASSERT_EQ(w.sent(), 1u);
    // The title is the camera's display name from the camera list, and the body is built from the
    // "person" tag and the alert time.
    EXPECT_EQ(w.batches[0][0].Title, "Front Door");
    EXPECT_EQ(w.batches[0][0].Body, "Person at " + clock12(T0 + 3));
    EXPECT_FALSE(w.p->session.empty());
    // The exact login handshake: step 2 carries the digest of the saved login.
    auto bodies = w.bi.bodies();
    ASSERT_GE(bodies.size(), 2u);
    // The fourth body from the end is the bare login command that starts the handshake.
    EXPECT_EQ(bodies[bodies.size() - 4], R"({"cmd":"login"})");

    // The next poll keeps the session and asks from the newest alert handled.
    w.clock = T0 + 10;
    ASSERT_TRUE(w.p->poll({}).ok());
    EXPECT_EQ(w.logins(), 2);
    // The next request starts one second before the newest alert handled: T0+3 minus 1.
    EXPECT_EQ(w.alerts.startdates().back(), T0 + 2);
    EXPECT_EQ(w.sent(), 1u);  // @1 again: a duplicate
}

TEST(PushWorker, InvalidSessionForcesOneLoginAgain) {
    World w;
    w.addPhone("1", {{"front", "all"}});
    w.saveLogin("admin", "secret");
    ASSERT_TRUE(w.p->poll({}).ok());
    std::string first = w.p->session;
    w.alerts.expireSessions();
    ASSERT_TRUE(w.p->poll({}).ok());
    // After the sessions expire, the old session is tried once and refused, then one new login
    // follows: 2 more login requests, 4 in all.
    EXPECT_EQ(w.logins(), 4);
    EXPECT_NE(w.p->session, first);
    auto used = w.alerts.sessionsUsed();
    ASSERT_EQ(used.size(), 3u);
    EXPECT_EQ(used[1], first);
    EXPECT_EQ(used[2], w.p->session);

    // Refused twice: one more login between, then the error.
    w.alerts.refuseAlerts(true);
    auto r = w.p->poll({});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "Blue Iris said no to alertlist");
    // Alert list requests add up to 5: one in the first poll, two in the second (refused, then
    // retried), and two now (refused, login, refused). A failed poll also clears session.
    EXPECT_EQ(w.alerts.count("alertlist"), 5);
    EXPECT_EQ(w.logins(), 6);
    EXPECT_TRUE(w.p->session.empty());
}

TEST(PushWorker, CameraListAtMostEvery600Seconds) {
    World w;
    w.addPhone("1", {{"front", "all"}});
    w.saveLogin("admin", "secret");
    for (int i = 0; i <= 6; ++i) {
        // Polls at T0 through T0+600 in steps of 100 fetch the camera list only once; at T0+601
        // more than 600 s have passed since, so it is fetched again.
        w.clock = T0 + i * 100;
        ASSERT_TRUE(w.p->poll({}).ok());
    }
    EXPECT_EQ(w.alerts.count("camlist"), 1);
    w.clock = T0 + 601;
    ASSERT_TRUE(w.p->poll({}).ok());
    EXPECT_EQ(w.alerts.count("camlist"), 2);
}

TEST(PushWorker, LoginFailures) {
    struct Case {
        std::string name;
        std::function<void(World&)> arrange;
        std::string error;
    };
    const Case cases[] = {
        {"no saved login", [](World&) {}, "no Blue Iris login yet"},
        {"wrong password", [](World& w) { w.saveLogin("admin", "nope"); },
         "Blue Iris refused the saved login; open Notifications in the app again"},
        {"sealed bytes damaged",
         [](World& w) {
             w.saveLogin("admin", "secret");
             // Flipping the last sealed byte makes the login fail to open instead of being refused
             // by the server.
             w.p->st.Login.back() ^= 1;
         },
         "the saved login can't be read: the data is invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.addPhone("1", {{"front", "all"}});
        c.arrange(w);
        auto r = w.p->poll({});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), c.error);
        // In every case the poll fails before the alert list is asked for.
        EXPECT_EQ(w.alerts.count("alertlist"), 0);
    }
    // After a registration replaces the login, the next poll logs in with it.
    World w;
    w.addPhone("1", {{"front", "all"}});
    EXPECT_FALSE(w.p->poll({}).ok());
    w.saveLogin("admin", "secret");
    EXPECT_TRUE(w.p->poll({}).ok());
}

TEST(PushWorker, BlueIrisNotFound) {
    // Without Start, discovery never runs, so no server address is known.
    World w(false);
    w.addPhone("1", {{"front", "all"}});
    auto r = w.p->poll({});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "Blue Iris wasn't found on this PC");
}

TEST(PushWorker, BadAlertDataFailsThePoll) {
    World w;
    w.addPhone("1", {{"front", "all"}});
    w.saveLogin("admin", "secret");
    w.bi.onJson([](const std::string& body) -> std::optional<sv::testing::FakeReply> {
        if (body.find("alertlist") == std::string::npos) return std::nullopt;
        return sv::testing::FakeReply{R"({"result":"success","data":[{"camera":"front","date":"soon"}]})"};
    });
    // A non-empty session makes poll skip the login.
    w.p->session = "x";  // skip the login: the fake no longer tracks sessions
    auto r = w.p->poll({});
    ASSERT_FALSE(r.ok());
    // A date given as a string fails the whole poll with the JSON decoding error.
    EXPECT_EQ(r.error().text(), "json: cannot unmarshal string into field date of type float64");
}

TEST(PushWorker, BatchesOfFiftyStopAtAFailure) {
    World w;
    for (int i = 0; i < 120; ++i) w.addPhone(std::to_string(100 + i), {{"front", "all"}});
    w.saveLogin("admin", "secret");
    w.alerts.add({"front", "@1", "", T0 + 1});
    ASSERT_TRUE(w.p->poll({}).ok());
    // 120 phones split into 50, 50 and 20, in the order they were added, so the second batch
    // starts with phone 150.
    ASSERT_EQ(w.batches.size(), 3u);
    EXPECT_EQ(w.batches[0].size(), 50u);
    EXPECT_EQ(w.batches[1].size(), 50u);
    EXPECT_EQ(w.batches[2].size(), 20u);
    EXPECT_EQ(w.batches[1][0].Token, std::string(32, 'c') + "150");

    // Dead results of a batch are forgotten.
    w.batches.clear();
    w.reply = [](const std::vector<pushPush>& b) -> Result<pushResults> {
        // Each batch reports its first token as dead, so three phones are removed: 120 - 3 = 117.
        return pushResults{std::vector<pushResult>{{b[0].Token, false, true, "gone"}}};
    };
    w.alerts.add({"front", "@2", "", T0 + 100});
    ASSERT_TRUE(w.p->poll({}).ok());
    EXPECT_EQ(w.batches.size(), 3u);
    EXPECT_EQ(w.p->st.Phones.size(), 117u);

    // The second batch fails: the third is not sent, and the run loop logs it.
    w.batches.clear();
    int calls = 0;
    w.reply = [&](const std::vector<pushPush>&) -> Result<pushResults> {
        if (++calls == 2) return Error("503 busy");
        return pushResults{};
    };
    w.alerts.add({"front", "@3", "", T0 + 200});
    // A short tick makes run poll again and again, so it reaches the new alert and then keeps
    // polling.
    w.p->tick = 50ms;
    std::stop_source loop;
    std::thread runner([&] { w.p->run(loop.get_token()); });
    EXPECT_TRUE(sv::testing::eventually([&] { return w.log.count("push: push server: 503 busy") == 1; }));
    loop.request_stop();
    runner.join();
    EXPECT_EQ(w.batches.size(), 2u);
    // Lost, not retried: later polls send nothing more.
    EXPECT_EQ(w.log.count("push: push server: 503 busy"), 1);
}
