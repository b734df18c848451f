/*
 * Tests for the pusher's client to the push server, which it reaches through the overlay network.
 * Net starts a connector on a RoutedNode double whose status lists the given peers, routes one
 * peer address to a FakePushServer and sets a one-hour `tick`. `sendToServer` encodes the pushes,
 * finds the server peer, POSTs to /v1/send and decodes the per-token results, logging any count
 * the server reports as limited. `handleResults` then forgets phones marked dead and saves the
 * state once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "connector/connector.h"
#include "fixtures/fake_push_server.h"
#include "fixtures/log_capture.h"
#include "fixtures/temp_dir.h"
#include "push/pusher.h"

using namespace sv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sv::testing::FakePushServer;
using sv::testing::LogCapture;
using sv::testing::peer;
using sv::testing::PushReply;
using sv::testing::RoutedNode;

namespace {

// A started connector on a node double whose peer "velquor-push" is the fake
// push server.
struct Net {
    FakePushServer server;
    std::shared_ptr<RoutedNode> node = std::make_shared<RoutedNode>();
    LogCapture log;
    Connector c;
    std::stop_source ctx;
    sv::pusher* p = nullptr;

    // The default peer lists an IPv4 address before an IPv6 one, and only the IPv4 address with
    // port 80 is routed to the fake server.
    explicit Net(std::vector<overlay::PeerStatus> peers = {peer("velquor-push", "velquor-push.sorvane.test.",
                                                                 {"100.64.0.9", "fd7a:115c:a1e0::9"})}) {
        c.Dir = sv::testing::tempDir("push-server").string();
        c.Logf = log.func();
        c.NodeFactory = sv::testing::factoryFor(node);
        p = &c.pusher();
        p->tick = 1h;
        overlay::NodeStatus st;
        st.backendState = "Running";
        st.peers = std::move(peers);
        node->setStatus(st);
        node->route("100.64.0.9:80", server.addr());
        EXPECT_TRUE(c.Start(ctx.get_token()).ok());
    }
    // Stopping the token given to Start shuts the connector down when each test ends.
    ~Net() { ctx.request_stop(); }
    // Keeps only the pusher's own log lines.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (auto& l : log.lines())
            if (l.rfind("push: ", 0) == 0) out.push_back(l);
        return out;
    }
};

pushPush note(const std::string& token) {
    pushPush n;
    n.Token = token;
    n.Title = "Front \u00B7 Home";
    n.Body = "Person at 9:05 PM";
    // The values contain <, > and &, so RequestBodyExactly can check how they are escaped.
    n.Data = {{"site", "s<1>"}, {"camera", "Front"}, {"alert", "@1&2"}, {"time", 1797382923}};
    n.Group = "s<1>";
    return n;
}

PushPhone registered(const std::string& token, const std::string& name) {
    PushPhone p;
    p.Token = token;
    p.Name = name;
    return p;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(PushServerClient, RequestBodyExactly) {
    pushPush bare;
    bare.Token = "t";
    bare.Sandbox = true;
    EXPECT_EQ(encodePushes({note("a"), bare}),
              R"({"pushes":[{"token":"a","sandbox":false,"title":"Front )"
              "\xC2\xB7"
              R"( Home","body":"Person at 9:05 PM","data":{"alert":"@1\u00262","camera":"Front","site":"s\u003c1\u003e","time":1797382923},"group":"s\u003c1\u003e"},)"
              R"({"token":"t","sandbox":true,"title":"","body":""}]})");
    EXPECT_EQ(encodePushes({}), R"({"pushes":[]})");
}

TEST(PushServerClient, PostsToThePushServer) {
    Net n;
    auto r = n.p->sendToServer({}, {note("aa")});
    ASSERT_TRUE(r.ok()) << r.error().text();
    // `ok` means the request succeeded, and the held value is checked before the results list is
    // indexed.
    ASSERT_TRUE(*r);
    ASSERT_EQ((*r)->size(), 1u);
    EXPECT_EQ((**r)[0].Token, "aa");
    EXPECT_TRUE((**r)[0].OK);
    auto got = n.server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/v1/send");
    EXPECT_EQ(got[0].contentType, "application/json");
    EXPECT_EQ(got[0].body, encodePushes({note("aa")}));
    EXPECT_EQ(n.node->dialed(), std::vector<std::string>{"100.64.0.9:80"});
    EXPECT_TRUE(n.lines().empty());
}

// A server peer needs the expected host name, in the same letter case, and a DNS name whose first
// label is that same name, with or without a domain. It also needs at least one address, and its
// first address is dialed, in brackets if it is IPv6. A peer with another DNS name is passed over.
// When two peers qualify, the later one in the list is used.
TEST(PushServerClient, ChoosesThePeerByBothNames) {
    struct Case {
        std::string name;
        std::vector<overlay::PeerStatus> peers;
        std::string dialed;  // "" : not found
    };
    const Case cases[] = {
        {"only a claimed host name", {peer("velquor-push", "velquor-push-1.sorvane.test.", {"100.64.0.7"})}, ""},
        {"assigned name without the host name", {peer("phone", "velquor-push.sorvane.test.", {"100.64.0.7"})}, ""},
        {"letter case differs", {peer("Velquor-Push", "velquor-push.sorvane.test.", {"100.64.0.7"})}, ""},
        {"no address", {peer("velquor-push", "velquor-push.sorvane.test.", {})}, ""},
        {"impostor beside the real one",
         {peer("velquor-push", "velquor-push.sorvane.test.", {"100.64.0.9"}),
          peer("velquor-push", "velquor-push-1.sorvane.test.", {"100.64.0.66"})},
         "100.64.0.9:80"},
        {"assigned name without a domain", {peer("velquor-push", "velquor-push", {"100.64.0.9"})}, "100.64.0.9:80"},
        {"IPv6 first", {peer("velquor-push", "velquor-push.sorvane.test.", {"fd7a:115c:a1e0::9"})},
         "[fd7a:115c:a1e0::9]:80"},
        {"two real ones: the last looked at wins",
         {peer("velquor-push", "velquor-push.a.", {"100.64.0.8"}),
          peer("velquor-push", "velquor-push.b.", {"100.64.0.9"})},
         "100.64.0.9:80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Net n(c.peers);
        auto r = n.p->sendToServer({}, {note("aa")});
        if (c.dialed.empty()) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().text(), "the push server isn't reachable on the Velquor network");
            EXPECT_TRUE(n.node->dialed().empty());
        } else {
            EXPECT_EQ(n.node->dialed(), std::vector<std::string>{c.dialed});
        }
    }
}

// A connector that was never started has no node. A status error is passed on as it is.
TEST(PushServerClient, Failures) {
    {
        Connector c;  // never started: no node
        c.Dir = sv::testing::tempDir("push-nonode").string();
        auto r = c.pusher().sendToServer({}, {note("aa")});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), "not on the Velquor network");
    }
    {
        Net n;
        n.node->setStatusError("status: boom");
        auto r = n.p->sendToServer({}, {note("aa")});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), "status: boom");
    }
    struct Case {
        int status;
        std::string body;
        std::string error;  // "" : prefix match on "invalid JSON"
    };
    // A non-200 status gives the status and the trimmed body. A 200 reply that is empty or cut off
    // gives an error starting "invalid JSON". Reply bodies are read up to 1 << 20 bytes, so a
    // valid reply placed after that many spaces is cut and fails.
    const Case cases[] = {
        {503, "busy\n", "503 busy"},
        {500, "", "500 "},
        {404, "  \t nope \r\n", "404 nope"},
        {200, "", ""},
        {200, "{\"results\":[", ""},
        {200, std::string(1 << 20, ' ') + "{\"results\":[]}", ""},  // cut at the limit
    };
    for (const auto& c : cases) {
        Net n;
        n.server.onSend([&](const std::string&) { return PushReply{c.status, c.body}; });
        auto r = n.p->sendToServer({}, {note("aa")});
        ASSERT_FALSE(r.ok()) << c.status << " " << c.body.size();
        if (c.error.empty())
            EXPECT_EQ(r.error().text().rfind("invalid JSON", 0), 0u) << r.error().text();
        else
            EXPECT_EQ(r.error().text(), c.error);
    }
    {  // Just within the limit decodes.
        Net n;
        std::string body = "{\"results\":[]}";
        // Padding makes the whole reply exactly 1 << 20 bytes.
        body = std::string((1 << 20) - body.size(), ' ') + body;
        n.server.onSend([&](const std::string&) { return PushReply{200, body}; });
        auto r = n.p->sendToServer({}, {note("aa")});
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_TRUE(*r && (*r)->empty());
    }
}

TEST(PushServerClient, TimeLimitAndCancel) {
    Net n;
    n.p->serverTimeLimit = 300ms;
    // The handler takes 1.5 s and then sends no reply. With a 300 ms limit the call must end as a
    // Timeout well before the handler finishes.
    n.server.onSend([](const std::string&) {
        std::this_thread::sleep_for(1500ms);
        return std::optional<PushReply>();
    });
    auto t0 = std::chrono::steady_clock::now();
    auto r = n.p->sendToServer({}, {note("aa")});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(ErrorKind::Timeout)) << r.error().text();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1200ms);

    // With a long limit, stopping the passed token after 200 ms must end the call as Canceled.
    n.p->serverTimeLimit = 30s;
    std::stop_source cancel;
    std::thread([&] {
        std::this_thread::sleep_for(200ms);
        cancel.request_stop();
    }).detach();
    r = n.p->sendToServer(cancel.get_token(), {note("aa")});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(ErrorKind::Canceled)) << r.error().text();
}

// The results cover four cases. t3 is dead and forgotten. "ffff" is dead but registered to no
// phone. t2 failed but isn't dead and is kept. t1 uses differently cased keys and is still read as
// dead. The phones are set under `mu` because the connector is running.
TEST(PushServerClient, DeadTokensAreForgottenWithOneSave) {
    Net n;
    const std::string t1(32, '1'), t2(32, '2'), t3(32, '3');
    {
        std::lock_guard lock(n.p->mu);
        n.p->st.Phones = {registered(t1, "Ann's \"phone\""), registered(t2, "Bob"), registered(t3, "Cy")};
    }
    n.server.onSend([&](const std::string&) {
        return PushReply{200, R"({"results":[{"token":")" + t3 + R"(","dead":true,"reason":"gone"},)"
                                  R"({"token":"ffff","dead":true,"reason":"unknown"},)"
                                  R"({"token":")" + t2 + R"(","ok":false,"reason":"later"},)"
                                  R"({"TOKEN":")" + t1 + R"(","Dead":true,"reason":"gone","extra":1}],"limited":2})"};
    });
    auto r = n.p->sendToServer({}, {note(t1)});
    ASSERT_TRUE(r.ok()) << r.error().text();
    // The limited count is logged by `sendToServer` itself, before `handleResults` runs.
    EXPECT_EQ(n.lines(), std::vector<std::string>{"push: 2 dropped by the push server's limit"});
    n.p->handleResults(*r);
    EXPECT_EQ(n.lines(), (std::vector<std::string>{"push: 2 dropped by the push server's limit",
                                                       "push: forgetting \"Cy\" (gone)",
                                                       "push: forgetting \"Ann's \\\"phone\\\"\" (gone)"}));
    ASSERT_EQ(n.p->st.Phones.size(), 1u);
    EXPECT_EQ(n.p->st.Phones[0].Token, t2);
    auto saved = decodeState(slurp(fs::path(n.c.Dir) / "push.json"));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->Phones.size(), 1u);

    // Nothing dead, nothing limited: nothing logged, nothing written.
    fs::remove(fs::path(n.c.Dir) / "push.json");
    n.server.onSend([](const std::string&) { return PushReply{200, R"({"results":[],"limited":0})"}; });
    r = n.p->sendToServer({}, {note(t2)});
    ASSERT_TRUE(r.ok());
    n.p->handleResults(*r);
    // Results that aren't dead, or dead ones with an empty token, log nothing and write no file.
    n.p->handleResults(pushResults{{{t2, false, false, "x"}, {"", false, true, ""}}});
    EXPECT_EQ(n.lines().size(), 3u);
    EXPECT_FALSE(fs::exists(fs::path(n.c.Dir) / "push.json"));
}
