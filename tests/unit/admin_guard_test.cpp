// The admin router's Blue Iris guard, against the fake Blue Iris over HTTP.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "connector/connector.h"
#include "fixtures/eventually.h"
#include "fixtures/fake_blueiris.h"
#include "fixtures/temp_dir.h"
#include "util/base64.h"
#include "fixtures/requests.h"

using namespace sv;
using namespace std::chrono_literals;
using sv::testing::FakeBlueIris;
using sv::testing::FakeReply;

namespace {

// The guard's exact replies. Bodies are compared byte for byte, so each keeps its trailing
// newline.
const std::string kChallenge = "Basic realm=\"Sorvane Connector\"";
const std::string kLoginNeeded = "Blue Iris login needed\n";
const std::string kRefused = "Blue Iris didn't accept that login\n";
const std::string kNotAdmin = "not a Blue Iris admin login\n";
const std::string kNotFound = "404 page not found\n";
constexpr int kLoginRequests = 3;  // login, login with response, logout

// User and password are joined by one colon before encoding, so basic("cam", "a:b:c") encodes
// cam:a:b:c.
std::string basic(const std::string& user, const std::string& password) {
    return "Basic " + base64(user + ":" + password);
}

// The header is set only when given: std::nullopt sends no Authorization at all, while "" sends an
// empty one. Every request comes from the same remote address.
http::Request request(std::string method, std::string target, std::optional<std::string> authorization) {
    http::Request r = sv::testing::makeRequest(std::move(method), std::move(target));
    if (authorization) r.headers.set("Authorization", *authorization);
    r.remoteAddr = "100.64.0.7:50000";
    return r;
}

// A clock the test moves by hand.
struct ManualClock {
    // Starts at 1000 s. It is atomic, so the reads through func() and the test's += need no other
    // lock.
    std::atomic<std::int64_t> seconds{1000};
    // The returned function reads the counter on every call, so later steps are seen by a cache
    // already built with it. It captures this, so the clock must outlive any cache that holds it.
    LoginCache::Clock func() {
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds.load())); };
    }
};

// Runs the connector's discovery against `addr` until the thread is dropped;
// returns once Blue Iris was found there.
std::jthread discover(Connector& conn, const std::string& addr) {
    conn.BIAddr = addr;
    conn.setDiscovery({}, 1h);
    // The thread holds conn by reference, so conn must outlive the returned jthread. Dropping the
    // jthread requests stop and joins.
    std::jthread loop([&conn](std::stop_token st) { conn.findBlueIris(st); });
    // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in void functions. A
    // failed discovery is reported, and the thread is still handed back to be stopped.
    EXPECT_TRUE(sv::testing::eventually([&] { return conn.blueIrisAddr() == addr; }));
    return loop;
}

// A connector whose discovery has found the fake Blue Iris; no overlay node.
class AdminGuard : public ::testing::Test {
protected:
    void SetUp() override {
        c.Dir = dir.string();  // the push endpoints keep their state here
        c.Hostname = "bi-test";
        c.Logf = [](std::string_view) {};
        c.Logins = &cache;
        loop = discover(c, bi.addr());
        // The handler is taken only after discovery has found the fake, so every test starts with
        // a known Blue Iris address.
        handler = c.adminHandler();
    }

    void TearDown() override {
        // Stop is requested before the directory is removed. The jthread member joins when the
        // fixture is destroyed.
        loop.request_stop();
        std::filesystem::remove_all(dir);
    }

    // Runs one request and tells how many requests Blue Iris saw meanwhile.
    http::Response serve(const http::Request& r, int* biRequests = nullptr) {
        // The fake's request count is sampled around the handler call. The difference is 0 when
        // the guard answers from its cache or finds no credentials, and kLoginRequests for one
        // full check.
        int before = bi.requests();
        http::Response w;
        handler(r, w);
        if (biRequests) *biRequests = bi.requests() - before;
        return w;
    }

    // Users the fake accepts. The tests treat viewer as the only non-admin; cam's password holds
    // colons and nopass's password is empty.
    FakeBlueIris bi{{{"admin", "secret", true},
                     {"viewer", "view", false},
                     {"cam", "a:b:c", true},
                     {"nopass", "", true}}};
    ManualClock clock;
    // Declared after clock because members are built in declaration order and this one takes
    // clock.func().
    LoginCache cache{clock.func()};
    std::filesystem::path dir = sv::testing::tempDir("guard");
    Connector c;
    std::jthread loop;  // after c: stops before c goes
    http::Handler handler;
};

struct Credentials {
    const char* name;
    std::optional<std::string> header;
    // Missing gets 401 with a challenge and no Blue Iris traffic. Refused gets 403. User passes
    // only routes that are not admin-only. Admin passes everywhere.
    enum { Missing, Refused, User, Admin } kind;
};

struct Route {
    const char* target;
    std::vector<const char*> methods;
    bool adminOnly;
    int passStatus;        // after the guard; 0: the route's own handler decides
    const char* passBody;  // checked when passStatus is set
};

// Every route, the push tree's included (the push router answers there, so
// only its not-found reply is pinned), and paths of no route.
const std::vector<Route> kRoutes = {
    {"/sorvane/v1/info", {"GET", "POST", "DELETE"}, true, 200, nullptr},
    {"/sorvane/v1/info?x=1", {"GET"}, true, 200, nullptr},
    {"/sorvane/v1/registry", {"GET", "PUT"}, true, 501, "registry only on Windows\n"},
    {"/sorvane/v1/registry/set", {"GET", "POST"}, true, 0, nullptr},
    {"/sorvane/v1/backups", {"GET"}, true, 0, nullptr},
    {"/sorvane/v1/backups/restore", {"GET", "POST"}, true, 0, nullptr},
    {"/sorvane/v1/blueiris/restart", {"POST"}, true, 0, nullptr},
    {"/sorvane/v1/push/phone", {"PUT", "GET", "DELETE"}, false, 0, nullptr},
    {"/sorvane/v1/push/test", {"POST"}, false, 0, nullptr},
    {"/sorvane/v1/push/", {"GET"}, false, 404, "404 page not found\n"},
    {"/sorvane/v1/push/x", {"GET", "POST"}, false, 404, "404 page not found\n"},
    {"/", {"GET"}, true, 404, "404 page not found\n"},
    {"/x", {"GET", "POST"}, true, 404, "404 page not found\n"},
    {"/sorvane/v1/", {"GET"}, true, 404, "404 page not found\n"},
    {"/sorvane/v1/info/", {"GET"}, true, 404, "404 page not found\n"},
    {"/sorvane/v2/info", {"GET"}, true, 404, "404 page not found\n"},
};

TEST_F(AdminGuard, EveryRouteAndCredentialState) {
    // Every Missing case fails before Blue Iris is asked. "no colon" decodes to admin alone, and
    // "two spaces" puts a space before the base64; both count as no login. The scheme word, by
    // contrast, matches in any case.
    const std::vector<Credentials> creds = {
        {"none", std::nullopt, Credentials::Missing},
        {"empty header", "", Credentials::Missing},
        {"not base64", "Basic %%%", Credentials::Missing},
        {"no colon", "Basic " + base64("admin"), Credentials::Missing},
        {"no space", "Basic" + base64("admin:secret"), Credentials::Missing},
        {"two spaces", "Basic  " + base64("admin:secret"), Credentials::Missing},
        {"bearer", "Bearer " + base64("admin:secret"), Credentials::Missing},
        {"empty user", basic("", "secret"), Credentials::Missing},
        {"wrong password", basic("admin", "wrong"), Credentials::Refused},
        {"unknown user", basic("nobody", "secret"), Credentials::Refused},
        {"user case differs", basic("ADMIN", "secret"), Credentials::Refused},
        {"non-admin", basic("viewer", "view"), Credentials::User},
        {"admin", basic("admin", "secret"), Credentials::Admin},
        {"scheme in other case", "bAsIc " + base64("admin:secret"), Credentials::Admin},
        {"colons in password", basic("cam", "a:b:c"), Credentials::Admin},
        {"empty password", basic("nopass", ""), Credentials::Admin},
    };
    for (const auto& route : kRoutes) {
        for (const char* method : route.methods) {
            for (const auto& cred : creds) {
                SCOPED_TRACE(std::string(method) + " " + route.target + " with " + cred.name);
                // A new cache for each case, so no login stored by an earlier case spares Blue
                // Iris the requests counted below.
                LoginCache fresh(clock.func());
                // The handler was built in SetUp yet each case expects a full check, so the
                // handler must read c.Logins per request for this swap to take effect.
                c.Logins = &fresh;
                int contacted = -1;
                auto w = serve(request(method, route.target, cred.header), &contacted);

                // Missing and refused logins stop at the guard on every route. A valid non-admin
                // login stops only on admin-only routes.
                bool guardStops = cred.kind == Credentials::Missing || cred.kind == Credentials::Refused ||
                                  (cred.kind == Credentials::User && route.adminOnly);
                EXPECT_EQ(w.headers.has("WWW-Authenticate"), cred.kind == Credentials::Missing);
                // Only missing credentials skip Blue Iris. A non-admin turned away from an admin
                // route still cost the full login, because the admin flag comes from that check.
                EXPECT_EQ(contacted, cred.kind == Credentials::Missing ? 0 : kLoginRequests);
                if (cred.kind == Credentials::Missing) {
                    EXPECT_EQ(w.status, 401);
                    EXPECT_EQ(w.body, kLoginNeeded);
                    EXPECT_EQ(w.headers.get("WWW-Authenticate"), kChallenge);
                    EXPECT_EQ(w.headers.get("Content-Type"), "text/plain; charset=utf-8");
                    EXPECT_EQ(w.headers.get("X-Content-Type-Options"), "nosniff");
                } else if (cred.kind == Credentials::Refused) {
                    EXPECT_EQ(w.status, 403);
                    EXPECT_EQ(w.body, kRefused);
                } else if (guardStops) {
                    EXPECT_EQ(w.status, 403);
                    EXPECT_EQ(w.body, kNotAdmin);
                } else if (route.passStatus) {
                    EXPECT_EQ(w.status, route.passStatus);
                    if (route.passBody) EXPECT_EQ(w.body, route.passBody);
                } else {
                    // The route's own handler answered: none of the guard's replies.
                    EXPECT_NE(w.body, kLoginNeeded);
                    EXPECT_NE(w.body, kRefused);
                    EXPECT_NE(w.body, kNotAdmin);
                    // 502 is the guard's reply when Blue Iris fails, so it must not appear either.
                    EXPECT_NE(w.status, 502);
                }
            }
        }
    }
    // Without this, c.Logins would keep the address of the last fresh cache, which is already
    // destroyed.
    c.Logins = &cache;
}

TEST_F(AdminGuard, PathsTheRouterRedirectsNeverReachAHandler) {
    // Unclean paths and the push tree without its slash are sent to their
    // clean form before any guard runs; the reply carries no data.
    for (const char* target : {"/sorvane/v1/push", "//sorvane/v1/info", "/sorvane/v1/../v1/info"}) {
        SCOPED_TRACE(target);
        int contacted = -1;
        auto w = serve(request("GET", target, std::nullopt), &contacted);
        // Without credentials a guarded route would answer 401, so a 307 shows the router replied
        // first. Location is only checked to be non-empty.
        EXPECT_EQ(w.status, 307);
        EXPECT_EQ(contacted, 0);
        EXPECT_FALSE(w.headers.get("Location").empty());
    }
}

// Timeline: checked at 1000 s, still fresh at 1300 s, stale at 1301 s. It is then stored again at
// 1301 s and stays fresh up to 1601 s.
TEST_F(AdminGuard, FreshForThreeHundredSecondsThenCheckedAgain) {
    auto admin = request("GET", "/sorvane/v1/info", basic("admin", "secret"));
    int contacted = -1;
    EXPECT_EQ(serve(admin, &contacted).status, 200);
    EXPECT_EQ(contacted, kLoginRequests);

    // Blue Iris now refuses every login: the fresh entry still lets the phone in.
    bi.onJson([](const std::string& body) -> std::optional<FakeReply> {
        // Only bodies carrying a "response" member get the fail result. The other login steps
        // still get the fake's own replies, so three requests are still counted.
        if (body.find("\"response\"") == std::string::npos) return std::nullopt;
        return FakeReply{R"({"result":"fail"})"};
    });
    // Exactly 300 s after the store: the fresh window includes its end.
    clock.seconds += 300;
    EXPECT_EQ(serve(admin, &contacted).status, 200);
    EXPECT_EQ(contacted, 0);

    clock.seconds += 1;
    auto w = serve(admin, &contacted);
    EXPECT_EQ(w.status, 403);
    EXPECT_EQ(w.body, kRefused);
    EXPECT_EQ(contacted, kLoginRequests);
    // The refusal cached nothing: the next request asks again.
    w = serve(admin, &contacted);
    EXPECT_EQ(w.status, 403);
    EXPECT_EQ(contacted, kLoginRequests);

    // Accepted again: stored with the new time, fresh for another 300 s.
    bi.onJson([](const std::string&) { return std::nullopt; });
    EXPECT_EQ(serve(admin, &contacted).status, 200);
    EXPECT_EQ(contacted, kLoginRequests);
    clock.seconds += 300;
    EXPECT_EQ(serve(admin, &contacted).status, 200);
    EXPECT_EQ(contacted, 0);
}

TEST_F(AdminGuard, FailedChecksLeaveTheCacheAlone) {
    auto admin = request("GET", "/sorvane/v1/info", basic("admin", "secret"));
    auto wrong = request("GET", "/sorvane/v1/info", basic("admin", "wrong"));
    int contacted = -1;
    EXPECT_EQ(serve(admin, &contacted).status, 200);

    // A wrong password never evicts nor refreshes the right one's entry.
    for (int i = 0; i < 3; ++i) {
        // Each refused try costs a full check, because a refusal is never stored.
        EXPECT_EQ(serve(wrong, &contacted).status, 403);
        EXPECT_EQ(contacted, kLoginRequests);
    }
    EXPECT_EQ(serve(admin, &contacted).status, 200);
    EXPECT_EQ(contacted, 0);

    // Stale, and Blue Iris answers nonsense: 502, and the entry stays stale.
    clock.seconds += 301;
    // A reply that is not JSON makes the check fail with 502 rather than 403.
    bi.onJson([](const std::string&) { return FakeReply{"<html>busy</html>"}; });
    auto w = serve(admin, &contacted);
    EXPECT_EQ(w.status, 502);
    EXPECT_EQ(w.body, "Blue Iris sent something unexpected\n");
    EXPECT_EQ(w.headers.get("Content-Type"), "text/plain; charset=utf-8");
    bi.onJson([](const std::string&) { return std::nullopt; });
    EXPECT_EQ(serve(admin, &contacted).status, 200);
    // Three requests again, so the 502 neither stored nor refreshed the entry.
    EXPECT_EQ(contacted, kLoginRequests);
}

TEST_F(AdminGuard, OneCheckServesBothModes) {
    // The cached entry keeps the admin flag: the push tree lets the user in,
    // the administrator routes turn the same login away without asking again.
    auto viewer = basic("viewer", "view");
    int contacted = -1;
    // The push router answers 404 for this path, but only after the guard accepted the viewer with
    // one full check.
    auto w = serve(request("GET", "/sorvane/v1/push/x", viewer), &contacted);
    EXPECT_EQ(w.status, 404);
    EXPECT_EQ(contacted, kLoginRequests);
    // Includes paths of no route: the guard's non-admin reply comes before the router's 404.
    for (const char* target : {"/sorvane/v1/info", "/sorvane/v1/registry", "/", "/x"}) {
        SCOPED_TRACE(target);
        w = serve(request("GET", target, viewer), &contacted);
        EXPECT_EQ(w.status, 403);
        EXPECT_EQ(w.body, kNotAdmin);
        EXPECT_EQ(contacted, 0);
    }
}

TEST_F(AdminGuard, GuardedHandlerGetsTheRequestUnchanged) {
    std::optional<http::Request> seen;
    // The guard wraps any handler, not only routed ones. Status 299 only marks that the wrapped
    // handler ran.
    auto guarded = c.requireBlueIris([&](const http::Request& r, http::Response& w) {
        seen = r;
        w.status = 299;
    }, true);
    auto r = request("POST", "/any/where?q=1", basic("cam", "a:b:c"));
    r.headers.add("X-Extra", "1");
    r.body = R"({"path":"Cameras"})";
    http::Response w;
    guarded(r, w);
    EXPECT_EQ(w.status, 299);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(seen->target, "/any/where?q=1");
    EXPECT_EQ(seen->body, r.body);
    // Method, target, body and every header, the added X-Extra included, reach the wrapped handler
    // as sent.
    EXPECT_EQ(seen->headers.fields(), r.headers.fields());
    // An accepted login gets no challenge header.
    EXPECT_FALSE(w.headers.has("WWW-Authenticate"));
}

TEST_F(AdminGuard, BlueIrisNotFoundOrUnreachable) {
    auto admin = basic("admin", "secret");

    // No address from discovery: nothing is sent anywhere.
    Connector lost;
    lost.Dir = dir.string();
    lost.Logf = [](std::string_view) {};
    LoginCache lostCache(clock.func());
    lost.Logins = &lostCache;
    // No discover call was made, so this handler has no Blue Iris address to send the login to.
    auto lostHandler = lost.adminHandler();

    // Discovery found it, then it went away: the HTTP client's error text.
    FakeBlueIris gone;
    std::string addr = gone.addr();
    Connector stale;
    stale.Dir = dir.string();
    stale.Logf = [](std::string_view) {};
    LoginCache staleCache(clock.func());
    stale.Logins = &staleCache;
    // Discovery runs while the fake is up, and stopping the fake afterwards leaves the connector
    // holding an address that no longer answers. staleLoop is declared after stale, so it stops
    // and joins before stale is destroyed.
    std::jthread staleLoop = discover(stale, addr);
    gone.stop();
    auto staleHandler = stale.adminHandler();

    for (const auto& route : kRoutes) {
        for (const char* method : route.methods) {
            SCOPED_TRACE(std::string(method) + " " + route.target);
            http::Response w;
            lostHandler(request(method, route.target, admin), w);
            EXPECT_EQ(w.status, 502);
            EXPECT_EQ(w.body, "Blue Iris wasn't found on this PC\n");
            EXPECT_EQ(w.headers.get("Content-Type"), "text/plain; charset=utf-8");
            EXPECT_FALSE(w.headers.has("WWW-Authenticate"));

            // Reset so no status or header from the lost handler carries over.
            w = {};
            staleHandler(request(method, route.target, admin), w);
            EXPECT_EQ(w.status, 502);
            // rfind at position 0 is a prefix check: the body starts with the HTTP client's error
            // for the POST to /json at the found address.
            EXPECT_EQ(w.body.rfind("Post \"http://" + addr + "/json\": ", 0), 0u) << w.body;
            EXPECT_EQ(w.body.back(), '\n');
            EXPECT_FALSE(w.headers.has("WWW-Authenticate"));
        }
    }
    // Nothing was cached by the failures.
    EXPECT_FALSE(lostCache.fresh(LoginCache::key("admin", "secret")));
    EXPECT_FALSE(staleCache.fresh(LoginCache::key("admin", "secret")));
}

TEST_F(AdminGuard, InfoReply) {
    auto admin = basic("admin", "secret");
    // The query string does not change the route.
    http::Response w = serve(request("GET", "/sorvane/v1/info?anything=1", admin));
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.headers.get("Content-Type"), "application/json");
    // Members come in name order, one per line with a one-space indent. blueIris holds the address
    // discovery found.
    EXPECT_EQ(w.body, "{\n"
                      " \"blueIris\": \"" + bi.addr() + "\",\n"
                      " \"hostname\": \"bi-test\",\n"
                      " \"push\": true,\n"
                      " \"registry\": false,\n"
                      " \"version\": \"0.4.0\",\n"
                      " \"writes\": false\n"
                      "}\n");

    // The slots are read per request; filled ones show as capabilities.
    c.Slots.readRegistry = [](const std::string&) -> Result<RegKey> { return RegKey{}; };
    c.Slots.writeDWords = [](const std::string&, const DWordValues&) -> Result<void> { return {}; };
    // POST reaches info as well, as the route table lists.
    w = serve(request("POST", "/sorvane/v1/info", admin));
    EXPECT_NE(w.body.find("\"registry\": true"), std::string::npos) << w.body;
    EXPECT_NE(w.body.find("\"writes\": true"), std::string::npos) << w.body;
}

TEST(AdminInfo, BlueIrisNotFoundStillAnswersEveryMember) {
    Connector c;
    c.Hostname = "bi-lonely<pc>";
    c.Logf = [](std::string_view) {};
    LoginCache cache;
    // The login is stored up front, so the guard lets it through without ever needing a Blue Iris
    // address. The reply then still has every member, with an empty blueIris.
    cache.store(LoginCache::key("admin", "secret"), true);
    c.Logins = &cache;
    http::Response w;
    c.adminHandler()(request("GET", "/sorvane/v1/info", basic("admin", "secret")), w);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "{\n"
                      " \"blueIris\": \"\",\n"
                      " \"hostname\": \"bi-lonely\\u003cpc\\u003e\",\n"
                      " \"push\": true,\n"
                      " \"registry\": false,\n"
                      " \"version\": \"0.4.0\",\n"
                      " \"writes\": false\n"
                      "}\n");
}

TEST(LoginCacheTest, KeyIsADigestOfUserAndPassword) {
    // SHA-256 of user, 0x00, password: the password never appears, and moving
    // the boundary between user and password changes the key.
    EXPECT_EQ(LoginCache::key("admin", "secret"), "d3d271f31caa2b8f4697f77c1e17e454443adc2ffe1cf3be110d646e42800098");
    EXPECT_EQ(LoginCache::key("ab", "c"), "6c032e631d39a14d85aff7e319546af701e26c97b57ca95fbfe9c6ba855f67bf");
    EXPECT_EQ(LoginCache::key("a", "bc"), "40bb547d936bbd31318ee37ac8799e7ecbb22eda2651f65e3214bffb8ce97bb4");
}

// fresh gives an empty optional for an absent or stale key and otherwise the stored admin flag.
// ASSERT_TRUE checks presence before the flag is read.
TEST(LoginCacheTest, FreshUpToThreeHundredSeconds) {
    ManualClock clock;
    LoginCache cache(clock.func());
    auto key = LoginCache::key("viewer", "view");
    EXPECT_FALSE(cache.fresh(key));
    cache.store(key, false);
    clock.seconds += 300;
    ASSERT_TRUE(cache.fresh(key));
    // Present but false: the dereference reads the stored flag, not freshness.
    EXPECT_FALSE(*cache.fresh(key));
    clock.seconds += 1;
    EXPECT_FALSE(cache.fresh(key));
    // A new check replaces the stale entry, admin flag included.
    cache.store(key, true);
    ASSERT_TRUE(cache.fresh(key));
    EXPECT_TRUE(*cache.fresh(key));
    // The key depends on the password's case: View and view differ.
    EXPECT_FALSE(cache.fresh(LoginCache::key("viewer", "View")));
}

}  // namespace
