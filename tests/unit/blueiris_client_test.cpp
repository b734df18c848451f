/*
 * Exercises the probe, the two-step login and biPost against a local fake server that records each
 * request body and answers through handlers set with onJson. The probe and the login each send a
 * login command first; the login then sends a digest response and ends with a logout whenever step
 * two parses. Other tests check size limits on replies and time limits on slow or stalled servers.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "admin/blueiris_login.h"
#include "connector/probe.h"
#include "fixtures/fake_blueiris.h"
#include "push/bipost.h"
#include "util/digest.h"

using namespace sv;
using namespace std::chrono_literals;
using sv::testing::FakeBlueIris;
using sv::testing::FakeReply;

namespace {

// Answers every command with the same raw body.
void answerAll(FakeBlueIris& bi, std::string body) {
    // The handler ignores the request, so every command, logout included, gets this body.
    bi.onJson([body](const std::string&) { return FakeReply{body}; });
}

}  // namespace

// The probe sends one login command and is true only for a JSON object, with nothing after it,
// holding a non-empty string session under a key of any letter case.
TEST(BlueIrisProbe, AnswersLikeBlueIrisOrNot) {
    FakeBlueIris bi;
    EXPECT_TRUE(IsBlueIris(bi.addr()));
    ASSERT_EQ(bi.bodies().size(), 1u);
    EXPECT_EQ(bi.bodies()[0], R"({"cmd":"login"})");

    struct Case {
        std::string reply;
        bool want;
    } cases[] = {
        {R"({"Session":"abc"})", true},
        {R"({"SESSION":"abc","result":"fail","data":{"x":[1,2]}})", true},
        {R"({"session":""})", false},
        {R"({"session":7})", false},
        {"null", false},
        {"[]", false},
        {"<html><body>Blue Iris</body></html>", false},
        {R"({"session":"abc"} trailing)", false},
    };
    for (const auto& c : cases) {
        answerAll(bi, c.reply);
        EXPECT_EQ(IsBlueIris(bi.addr()), c.want) << c.reply;
    }
    // Cut at 64 KiB: an object that never closes within the limit.
    answerAll(bi, R"({"session":"abc","pad":")" + std::string(70000, 'x') + "\"}");
    EXPECT_FALSE(IsBlueIris(bi.addr()));
    // Just under the limit still counts.
    answerAll(bi, R"({"session":"abc","pad":")" + std::string(65000, 'x') + "\"}");
    EXPECT_TRUE(IsBlueIris(bi.addr()));
}

TEST(BlueIrisProbe, NothingListeningOrTooSlowIsFalseWithinItsLimit) {
    // The port of a fake that has already shut down, so nothing listens there.
    int port;
    {
        FakeBlueIris gone;
        port = gone.port();
    }
    EXPECT_FALSE(IsBlueIris("127.0.0.1:" + std::to_string(port)));

    FakeBlueIris slow;
    // The reply waits 5 s; the probe giving up between 2.9 and 4.5 s shows its own limit of about
    // three seconds.
    slow.onJson([](const std::string&) { return FakeReply{R"({"session":"x"})", 200, 5s}; });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(IsBlueIris(slow.addr()));
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, 4500ms);
    EXPECT_GE(took, 2900ms);
}

TEST(BlueIrisLogin, HandshakeAndDigest) {
    // The digest is the MD5 hex of user, session and password joined by colons; the empty-string
    // hash checks md5Hex itself.
    EXPECT_EQ(loginDigest("admin", "abc", "pw"), md5Hex("admin:abc:pw"));
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");

    // Each user entry gives a name, a password and whether it is an admin.
    FakeBlueIris bi({{"admin", "se:cret", true}, {"viewer", "pw", false}});
    auto ok = BlueIrisLogin(bi.addr(), "admin", "se:cret");
    ASSERT_TRUE(ok.ok()) << ok.error().text();
    EXPECT_TRUE(ok->accepted);
    EXPECT_TRUE(ok->admin);
    auto bodies = bi.bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0], R"({"cmd":"login"})");
    EXPECT_EQ(bodies[1].rfind(R"({"cmd":"login","response":")", 0), 0u) << bodies[1];
    EXPECT_NE(bodies[1].find(R"(","session":")"), std::string::npos);
    EXPECT_EQ(bodies[2].rfind(R"({"cmd":"logout","session":")", 0), 0u) << bodies[2];

    auto viewer = BlueIrisLogin(bi.addr(), "viewer", "pw");
    ASSERT_TRUE(viewer.ok());
    EXPECT_TRUE(viewer->accepted);
    EXPECT_FALSE(viewer->admin);

    auto wrong = BlueIrisLogin(bi.addr(), "admin", "nope");
    ASSERT_TRUE(wrong.ok());
    EXPECT_FALSE(wrong->accepted);
    // Three requests per login across three logins make nine, so the refused login was also logged
    // out.
    EXPECT_EQ(bi.bodies().size(), 9u);  // a refused login is logged out too
}

// accepted needs result to be exactly "success"; admin needs data to be an object whose admin is
// the boolean true, so a string or an array doesn't count.
TEST(BlueIrisLogin, StepTwoRepliesDecideAcceptedAndAdmin) {
    struct Case {
        std::string reply;
        bool accepted, admin;
    } cases[] = {
        {R"({"result":"success"})", true, false},
        {R"({"result":"success","data":{"admin":"true"}})", true, false},
        {R"({"result":"success","data":{"admin":true}})", true, true},
        {R"({"result":"success","data":[{"admin":true}]})", true, false},
        {R"({"result":"Success","data":{"admin":true}})", false, false},
        {R"({"data":{"admin":true}})", false, false},
    };
    for (const auto& c : cases) {
        FakeBlueIris bi;
        bi.onJson([&](const std::string& body) -> std::optional<FakeReply> {
            // Only the step-two body contains "response", so only its reply is replaced.
            if (body.find("response") != std::string::npos) return FakeReply{c.reply};
            return std::nullopt;
        });
        auto r = BlueIrisLogin(bi.addr(), "u", "p");
        ASSERT_TRUE(r.ok()) << c.reply;
        EXPECT_EQ(r->accepted, c.accepted) << c.reply;
        EXPECT_EQ(r->admin, c.admin) << c.reply;
        EXPECT_EQ(bi.bodies().size(), 3u) << "one logout after a parseable step 2";
    }
}

TEST(BlueIrisLogin, Failures) {
    auto empty = BlueIrisLogin("", "u", "p");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().text(), "Blue Iris wasn't found on this PC");

    FakeBlueIris bi;
    // Step 1 read exactly: another letter case is no session.
    for (std::string reply : {R"({"Session":"abc"})", "null", R"({"session":""})"}) {
        answerAll(bi, reply);
        auto r = BlueIrisLogin(bi.addr(), "u", "p");
        ASSERT_FALSE(r.ok()) << reply;
        EXPECT_EQ(r.error().text(), "Blue Iris didn't start a session") << reply;
    }
    // Non-objects and unparsable bodies give a different error than a missing session.
    for (std::string reply : {"[]", "<html>", R"({"session":"a")"}) {
        answerAll(bi, reply);
        auto r = BlueIrisLogin(bi.addr(), "u", "p");
        ASSERT_FALSE(r.ok()) << reply;
        EXPECT_EQ(r.error().text(), "Blue Iris sent something unexpected") << reply;
    }

    // A step-2 reply that does not parse: error, and no logout.
    FakeBlueIris garbled;
    garbled.onJson([](const std::string& body) -> std::optional<FakeReply> {
        if (body.find("response") != std::string::npos) return FakeReply{"{not json"};
        return std::nullopt;
    });
    auto r = BlueIrisLogin(garbled.addr(), "u", "p");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "Blue Iris sent something unexpected");
    // Only the two login requests arrived: an unparsable step two ends without a logout.
    EXPECT_EQ(garbled.bodies().size(), 2u);

    // HTTP error statuses with a JSON body count like 200.
    FakeBlueIris status401;
    // The one reply serves both steps, holding a session for step one and success for step two, so
    // the 401 status itself decides nothing.
    status401.onJson([](const std::string&) { return FakeReply{R"({"session":"s1","result":"success"})", 401}; });
    auto ok401 = BlueIrisLogin(status401.addr(), "u", "p");
    ASSERT_TRUE(ok401.ok());
    EXPECT_TRUE(ok401->accepted);
}

TEST(BiPost, DecodesObjectsAndHonoursCancellation) {
    FakeBlueIris bi;
    // The argument map is sent as one JSON object and the reply decoded as an object.
    auto r = biPost({}, bi.addr(), {{"cmd", "status"}, {"session", "s"}});
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ((*r)["result"], "success");
    EXPECT_EQ((*r)["data"]["date"], 1767000000);
    EXPECT_EQ(bi.bodies().back(), R"({"cmd":"status","session":"s"})");

    answerAll(bi, "null");
    // A null reply becomes an empty object, while arrays, strings, an empty body and a truncated
    // object are errors.
    auto null = biPost({}, bi.addr(), {{"cmd", "x"}});
    ASSERT_TRUE(null.ok());
    EXPECT_TRUE(null->is_object() && null->empty());

    for (std::string reply : {"[1]", "\"str\"", "", "{\"a\":"}) {
        answerAll(bi, reply);
        auto bad = biPost({}, bi.addr(), {{"cmd", "x"}});
        ASSERT_FALSE(bad.ok()) << reply;
        EXPECT_EQ(bad.error().text(), "Blue Iris sent something unexpected");
    }

    // Invalid UTF-8 in a reply is accepted.
    answerAll(bi, "{\"name\":\"cam\xff\"}");
    auto utf = biPost({}, bi.addr(), {{"cmd", "x"}});
    ASSERT_TRUE(utf.ok());
    EXPECT_EQ((*utf)["name"], "cam\xEF\xBF\xBD");

    // The fake holds its reply for 5 s; a stop requested after 200 ms must end biPost within 2 s
    // with a context canceled error.
    bi.onJson([](const std::string&) { return FakeReply{"{}", 200, 5s}; });
    std::stop_source cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel.request_stop();
    });
    auto t0 = std::chrono::steady_clock::now();
    auto cancelled = biPost(cancel.get_token(), bi.addr(), {{"cmd", "x"}});
    canceller.join();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_NE(cancelled.error().text().find("context canceled"), std::string::npos) << cancelled.error().text();
}

TEST(BlueIrisClient, CutAndStalledRepliesStayWithinLimits) {
    FakeBlueIris bi;
    // Bigger than biPost's 4 MiB: cut there, so no longer one JSON value.
    std::string huge = R"({"result":"success","data":")" + std::string(5 << 20, 'x') + "\"}";
    answerAll(bi, huge);
    auto cut = biPost({}, bi.addr(), {{"cmd", "alertlist"}});
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().text(), "Blue Iris sent something unexpected");
    // The same under the limit is fine.
    answerAll(bi, R"({"result":"success","data":")" + std::string(3 << 20, 'x') + "\"}");
    EXPECT_TRUE(biPost({}, bi.addr(), {{"cmd", "alertlist"}}).ok());

    // Headers, then a body that never comes: the login's 5-second limit ends it.
    bi.onJson([](const std::string&) {
        FakeReply r;
        r.stall = true;
        return r;
    });
    auto t0 = std::chrono::steady_clock::now();
    auto stalled = BlueIrisLogin(bi.addr(), "admin", "secret");
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(stalled.ok());
    // The login's own limit ends the wait, so it takes between 4 and 7 s rather than hanging.
    EXPECT_LT(took, 7s);
    EXPECT_GE(took, 4s);
}
