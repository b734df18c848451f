/*
 * Tests for the HTTP routes that register, read, delete and test-notify phones. The Phones fixture
 * gives a connector a temporary directory and a captured log, fixes the pusher's clock, and builds
 * the router with `pushRouter`. `call` adds Basic credentials, and the credentials of a
 * registering request become the stored login. Registrations live in the pusher's `st` together
 * with the protected login and are written to push.json. A changed login clears `session`, so the
 * worker logs in again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "connector/connector.h"
#include "fixtures/fake_blueiris.h"
#include "fixtures/fake_node.h"
#include "fixtures/eventually.h"
#include "fixtures/log_capture.h"
#include "fixtures/temp_dir.h"
#include "push/protect.h"
#include "push/push_handler.h"
#include "push/pusher.h"
#include "util/base64.h"
#include "fixtures/requests.h"

using namespace sv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sv::testing::LogCapture;

namespace {

// 32 hex characters in mixed case, the shortest length the Validation cases accept.
const std::string kToken = "0123456789abcdefABCDEF0123456789";

struct Phones {
    LogCapture log;
    Connector c;
    http::Handler h;
    sv::pusher* p;
    Phones() {
        c.Dir = sv::testing::tempDir("push-register").string();
        fs::create_directories(c.Dir);
        c.Logf = log.func();
        p = &c.pusher();
        // The fixed clock makes the "updated" value the handler stamps predictable; any "updated"
        // value in the request body is replaced.
        p->now = [] { return pusher::Clock::time_point(std::chrono::nanoseconds(1797382923500000000LL)); };
        h = pushRouter(c);
    }
    http::Response call(const std::string& method, const std::string& target, const std::string& body = "",
                        const std::string& user = "viewer", const std::string& password = "pw") {
        http::Request r = sv::testing::makeRequest(method, target, body);
        // The password may contain a colon; StoresThePhoneAndTheLogin sends "p:w" and expects it
        // back whole.
        r.headers.set("Authorization", "Basic " + base64(user + ":" + password));
        http::Response w;
        h(r, w);
        return w;
    }
    http::Response put(const std::string& body, const std::string& user = "viewer", const std::string& pw = "pw") {
        return call("PUT", "/sorvane/v1/push/phone", body, user, pw);
    }
    std::string file() {
        std::ifstream in(fs::path(c.Dir) / "push.json", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

std::string body(const std::string& token, const std::string& cameras = R"({"Front":"ai"})",
                 const std::string& extra = "") {
    // `extra` is spliced in before the closing brace, so it must start with a comma.
    return R"({"token":")" + token + R"(","cameras":)" + cameras + extra + "}";
}

// For example, n = 2 gives {"cam0":"off","cam1":"off"}.
std::string manyCameras(int n) {
    std::string s = "{";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string("\"cam") + std::to_string(i) + "\":\"off\"";
    return s + "}";
}

}  // namespace

// The cases fix these rules. Tokens are 32 to 200 hex digits in either case, with up to 200
// cameras. Camera names are 1 to 64 characters, and modes are exactly off, ai or all. Cameras may
// be null, empty or absent. The token is checked before the modes. Malformed JSON or a wrongly
// typed field gives "bad request". A body of about 70000 bytes is refused while one of about 65000
// passes, even though the stored name is cut to 64. Every refusal is plain text and leaves phones
// and login empty.
TEST(PushRegister, Validation) {
    struct Case {
        std::string body;
        int status;
        std::string reply;
    };
    const Case cases[] = {
        {body(kToken), 200, ""},
        {body(std::string(200, 'F')), 200, ""},
        {body(std::string(31, 'a')), 400, "bad token or cameras\n"},
        {body(std::string(201, 'a')), 400, "bad token or cameras\n"},
        {body(std::string(31, 'a') + "g"), 400, "bad token or cameras\n"},
        {body(std::string(31, 'a') + " "), 400, "bad token or cameras\n"},
        {body(kToken, manyCameras(200)), 200, ""},
        {body(kToken, manyCameras(201)), 400, "bad token or cameras\n"},
        {body(std::string(10, 'a'), R"({"x":"AI"})"), 400, "bad token or cameras\n"},  // the token is checked first
        {body(kToken, R"({"Front":"AI"})"), 400, "camera modes are off, ai or all\n"},
        {body(kToken, R"({"":"ai"})"), 400, "camera modes are off, ai or all\n"},
        {body(kToken, "{\"" + std::string(65, 'c') + "\":\"ai\"}"), 400, "camera modes are off, ai or all\n"},
        {body(kToken, "{\"" + std::string(64, 'c') + "\":\"all\"}"), 200, ""},
        {body(kToken, R"({"Front":null})"), 400, "camera modes are off, ai or all\n"},
        {body(kToken, "null"), 200, ""},
        {body(kToken, "{}"), 200, ""},
        {R"({"token":")" + kToken + R"("})", 200, ""},
        {body(kToken) + " trailing words", 200, ""},  // only the first value is read
        {"", 400, "bad request\n"},
        {"{\"token\":", 400, "bad request\n"},
        {"null", 400, "bad token or cameras\n"},
        {"[]", 400, "bad request\n"},
        {body(kToken, R"({"Front":1})"), 400, "bad request\n"},
        {body(kToken, "[]"), 400, "bad request\n"},
        {body(kToken, "{}", R"(,"sandbox":"yes")"), 400, "bad request\n"},
        {body(kToken, "{}", R"(,"updated":"yesterday")"), 400, "bad request\n"},
        {body(kToken, "{}", R"(,"name":"x)" + std::string(70000, 'x') + "\""), 400, "bad request\n"},
        {body(kToken, "{}", R"(,"name":"x)" + std::string(65000, 'x') + "\""), 200, ""},
    };
    for (const auto& c : cases) {
        Phones ph;
        auto w = ph.put(c.body);
        SCOPED_TRACE(c.body.substr(0, 80));
        EXPECT_EQ(w.status, c.status);
        if (c.status != 200) {
            EXPECT_EQ(w.body, c.reply);
            EXPECT_EQ(w.headers.get("Content-Type"), "text/plain; charset=utf-8");
            EXPECT_TRUE(ph.p->st.Phones.empty());
            EXPECT_TRUE(ph.p->st.Login.empty());
        }
    }
}

TEST(PushRegister, StoresThePhoneAndTheLogin) {
    Phones ph;
    ph.p->session = "old-session";
    std::string name70(70, 'n'), site128(128, 's');
    const std::string req = R"({"token":")" + kToken + R"(","cameras":{"b":"all","a":"off"},"sandbox":true,"name":")" +
                            name70 + R"(","site":")" + site128 + R"(","siteName":"H\u00e9me & co )" + std::string(80, '.') +
                            R"(","user":"root","updated":"2001-01-01T00:00:00Z","extra":[1]})";
    // The password contains a colon, and the body carries fields the handler must cut or ignore: a
    // 70-character name, a long siteName, a different "user", an old "updated" and an unknown
    // "extra".
    auto w = ph.put(req, "viewer", "p:w");
    ASSERT_EQ(w.status, 200) << w.body;
    EXPECT_EQ(w.headers.get("Content-Type"), "application/json");
    const std::string siteName = std::string("H\xC3\xA9me & co ") + std::string(64 - 11, '.');
    const std::string want = "{\n \"token\": \"" + kToken + "\",\n \"sandbox\": true,\n \"name\": \"" +
                             std::string(64, 'n') + "\",\n \"site\": \"" + site128 + "\",\n \"siteName\": \"H\xC3\xA9me \\u0026 co " +
                             std::string(64 - 11, '.') + "\",\n \"user\": \"viewer\",\n \"cameras\": {\n  \"a\": \"off\",\n  \"b\": \"all\"\n },\n" +
                             " \"updated\": \"2026-12-16T01:02:03.5Z\"\n}\n";
    EXPECT_EQ(w.body, want);
    ASSERT_EQ(ph.p->st.Phones.size(), 1u);
    EXPECT_EQ(ph.p->st.Phones[0].SiteName, siteName);
    EXPECT_TRUE(ph.p->session.empty());  // the worker logs in afresh
    // The protected login decodes to the user, a NUL byte and the password. The file must match
    // `encodeState` and must not contain the password in plain text.
    auto login = dpapi(ph.p->st.Login, false);
    ASSERT_TRUE(login.ok());
    EXPECT_EQ(*login, std::string("viewer") + '\0' + "p:w");
    EXPECT_EQ(ph.file(), encodeState(ph.p->st));
    EXPECT_EQ(ph.file().find("p:w"), std::string::npos);
}

TEST(PushRegister, ReplacesInPlaceAndLimitsToFifty) {
    Phones ph;
    // Two-digit suffix, so every token is exactly 32 characters, e.g. token(7) ends in "07".
    auto token = [](int i) { return std::string(30, 'a') + (i < 10 ? "0" : "") + std::to_string(i); };
    for (int i = 0; i < 50; ++i) ASSERT_EQ(ph.put(body(token(i), R"({"x":"all","y":"ai"})")).status, 200);
    // Again for the third phone: same place, the second request's cameras only.
    auto w = ph.put(body(token(2), R"({"z":"off"})"), "admin", "secret");
    ASSERT_EQ(w.status, 200);
    ASSERT_EQ(ph.p->st.Phones.size(), 50u);
    EXPECT_EQ(ph.p->st.Phones[2].Token, token(2));
    EXPECT_EQ(ph.p->st.Phones[2].Cameras, (std::map<std::string, std::string>{{"z", "off"}}));
    EXPECT_EQ(ph.p->st.Phones[2].User, "admin");

    // A 51st token: refused, file untouched, but the login is the new one.
    const std::string before = ph.file();
    ph.p->session = "s";
    w = ph.put(body(token(50)), "third", "pw3");
    EXPECT_EQ(w.status, 409);
    EXPECT_EQ(w.body, "too many phones\n");
    EXPECT_EQ(ph.p->st.Phones.size(), 50u);
    EXPECT_EQ(ph.file(), before);
    EXPECT_EQ(*dpapi(ph.p->st.Login, false), std::string("third") + '\0' + "pw3");
    EXPECT_TRUE(ph.p->session.empty());
}

TEST(PushRegister, ReadAndDelete) {
    Phones ph;
    ASSERT_EQ(ph.put(body(kToken)).status, 200);
    ASSERT_EQ(ph.put(body(std::string(32, 'b'))).status, 200);
    auto w = ph.call("GET", "/sorvane/v1/push/phone?token=" + kToken);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, json::writeIndented(toJSON(ph.p->st.Phones[0])) + "\n");
    // Empty query, empty token, unknown token, a differently cased key and a 31-character prefix
    // all give 404, so lookup needs an exact match on the "token" key.
    for (const std::string& q : {std::string(), std::string("?token="), "?token=" + std::string(32, 'c'), "?Token=" + kToken,
                                 "?token=" + kToken.substr(0, 31)}) {
        w = ph.call("GET", "/sorvane/v1/push/phone" + q);
        EXPECT_EQ(w.status, 404) << q;
        EXPECT_EQ(w.body, "not registered\n");
    }
    // The first of repeated values counts.
    EXPECT_EQ(ph.call("GET", "/sorvane/v1/push/phone?token=x&token=" + kToken).status, 404);
    EXPECT_EQ(ph.call("GET", "/sorvane/v1/push/phone?a=1&token=" + kToken + "&token=x").status, 200);

    // Deleting an unknown token answers ok and writes nothing.
    fs::remove(fs::path(ph.c.Dir) / "push.json");
    w = ph.call("DELETE", "/sorvane/v1/push/phone?token=" + std::string(32, 'c'));
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "{\n \"ok\": true\n}\n");
    EXPECT_FALSE(fs::exists(fs::path(ph.c.Dir) / "push.json"));
    w = ph.call("DELETE", "/sorvane/v1/push/phone?token=" + kToken);
    EXPECT_EQ(w.body, "{\n \"ok\": true\n}\n");
    ASSERT_EQ(ph.p->st.Phones.size(), 1u);
    EXPECT_EQ(ph.p->st.Phones[0].Token, std::string(32, 'b'));
    // Deleting a known token rewrites the file with only the remaining phone.
    EXPECT_EQ(decodeState(ph.file())->Phones.size(), 1u);
}

TEST(PushRegister, TestNotification) {
    Phones ph;
    ASSERT_EQ(ph.put(body(kToken, "{}", R"(,"site":"s1","siteName":"Home","sandbox":true)")).status, 200);
    std::vector<pushPush> sent;
    Result<pushResults> answer = pushResults{};
    // `send` is replaced, so the test reads the batch the handler built and decides what the push
    // server returns through `answer`.
    ph.p->send = [&](std::stop_token, const std::vector<pushPush>& b) {
        sent = b;
        return answer;
    };
    auto w = ph.call("POST", "/sorvane/v1/push/test?token=" + kToken);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "null\n");
    ASSERT_EQ(sent.size(), 1u);
    // The test notification goes to the chosen phone only. Its title puts the app name before the
    // site name, its data marks it as a test, and it is grouped by site.
    EXPECT_EQ(encodePushes(sent), R"({"pushes":[{"token":")" + kToken +
                                      R"(","sandbox":true,"title":"Sorvane )" "\xC2\xB7" R"( Home","body":"Notifications are working.","data":{"site":"s1","test":true},"group":"s1"}]})");

    // A send failure gives 502 with the error text as the body.
    answer = Error("503 busy");
    w = ph.call("POST", "/sorvane/v1/push/test?token=" + kToken);
    EXPECT_EQ(w.status, 502);
    EXPECT_EQ(w.body, "503 busy\n");

    // A dead result is returned as JSON, and the phone is forgotten. The log shows an empty name
    // because this registration sent none.
    answer = pushResults{std::vector<pushResult>{{kToken, false, true, "gone"}}};
    w = ph.call("POST", "/sorvane/v1/push/test?token=" + kToken);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "[\n {\n  \"token\": \"" + kToken + "\",\n  \"ok\": false,\n  \"dead\": true,\n  \"reason\": \"gone\"\n }\n]\n");
    EXPECT_TRUE(ph.p->st.Phones.empty());
    EXPECT_EQ(ph.log.count("push: forgetting \"\" (gone)"), 1);

    // The phone is gone now, so the test gets 404 and sends nothing.
    sent.clear();
    w = ph.call("POST", "/sorvane/v1/push/test?token=" + kToken);
    EXPECT_EQ(w.status, 404);
    EXPECT_TRUE(sent.empty());
}

TEST(PushRegister, RouterMethodsAndPaths) {
    Phones ph;
    auto w = ph.call("POST", "/sorvane/v1/push/phone");
    EXPECT_EQ(w.status, 405);
    // The phone path answers other methods with 405 and lists the allowed ones; the test path
    // refuses GET, and unknown paths give 404.
    EXPECT_EQ(w.headers.get("Allow"), "DELETE, GET, HEAD, PUT");
    EXPECT_EQ(ph.call("GET", "/sorvane/v1/push/test").status, 405);
    EXPECT_EQ(ph.call("GET", "/sorvane/v1/push/other").status, 404);
}

TEST(PushRegister, ProtectFailureKeepsThePreviousLogin) {
    Phones ph;
    ASSERT_EQ(ph.put(body(kToken), "admin", "secret").status, 200);
    const std::string before = ph.p->st.Login;
    // A key file that can't be made: its folder is a file.
    std::ofstream(fs::path(ph.c.Dir) / "blocker") << "x";
    // The key file's folder is a regular file, so protecting the new login must fail.
    setProtectKeyFile((fs::path(ph.c.Dir) / "blocker" / "protect.key").string());
    ph.p->session = "kept";
    auto w = ph.put(body(std::string(32, 'b')), "other", "pw");
    // The key path is reset right after the request, before any ASSERT can return early, so later
    // tests get a writable key location.
    setProtectKeyFile((fs::path(ph.c.Dir) / "protect.key").string());
    // The phone is still stored, but the old login and the session are kept and exactly one log
    // line explains why.
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(ph.p->st.Phones.size(), 2u);
    EXPECT_EQ(ph.p->st.Login, before);
    EXPECT_EQ(ph.p->session, "kept");
    auto lines = ph.log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("push: can't protect the login: ", 0), 0u) << lines[0];
}
