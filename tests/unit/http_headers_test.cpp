/*
 * Unit tests for the HTTP header container, the plain-text error reply and Basic credential
 * parsing. Headers is used as an ordered list of name/value fields that are looked up without
 * regard to case: add appends a field, set collapses all fields of one name into a single field,
 * and del removes them. replyError is given a Response that already carries headers, so the test
 * shows which headers it drops, which it replaces and which it leaves alone. basicAuth runs
 * against a table of Authorization values, with a fresh Request for each one.
 */
#include "http/headers.h"

#include <gtest/gtest.h>

#include "http/basic_auth.h"
#include "http/error.h"

namespace sv::http {
namespace {

TEST(Headers, NamesIgnoreCaseAndKeepOrder) {
    Headers h;
    h.add("X-A", "1");
    h.add("Content-Type", "text/html");
    // The lowercase name becomes a second field and is not merged with the first, so get returns
    // the first value while values returns both in insertion order.
    h.add("x-a", "2");
    EXPECT_EQ(h.get("x-A"), "1");
    EXPECT_EQ(h.values("X-a"), (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(h.has("CONTENT-TYPE"));
    // A missing name gives an empty string rather than an error, so through get an empty value and
    // an absent header look the same.
    EXPECT_EQ(h.get("Missing"), "");

    h.set("X-A", "3");  // replaces both values, keeps the first place
    ASSERT_EQ(h.fields().size(), 2u);
    // The surviving field takes the spelling from the set call and sits where the earlier "X-A"
    // was, at index 0, ahead of Content-Type.
    EXPECT_EQ(h.fields()[0], (Headers::Field{"X-A", "3"}));
    EXPECT_EQ(h.fields()[1].first, "Content-Type");

    h.del("content-type");
    EXPECT_FALSE(h.has("Content-Type"));
    ASSERT_EQ(h.fields().size(), 1u);
}

TEST(ReplyError, WritesGoPlainTextReply) {
    Response w;
    w.headers.set("Content-Length", "99");
    w.headers.set("Content-Type", "application/json");
    w.headers.set("WWW-Authenticate", "Basic realm=\"x\"");
    // The preset Content-Length of 99 must go because the new body has a different length, and the
    // message gains one trailing newline.
    replyError(w, "Blue Iris login needed", 401);
    EXPECT_EQ(w.status, 401);
    EXPECT_EQ(w.body, "Blue Iris login needed\n");
    EXPECT_FALSE(w.headers.has("Content-Length"));
    // Checking values rather than get proves the JSON type was replaced, not joined by a second
    // Content-Type field.
    EXPECT_EQ(w.headers.values("Content-Type"), std::vector<std::string>{"text/plain; charset=utf-8"});
    EXPECT_EQ(w.headers.get("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(w.headers.get("WWW-Authenticate"), "Basic realm=\"x\"");  // other headers stay
}

TEST(BasicAuth, ParsesLikeGo) {
    struct Case {
        const char* header;  // nullptr: no Authorization header
        bool ok;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"Basic dXNlcjpwYXNz", true, "user", "pass"},                // user:pass
        {"basic dXNlcjpwYXNz", true, "user", "pass"},                // scheme in any case
        {"BASIC dXNlcjpwYXNz", true, "user", "pass"},
        {"Basic OnBhc3M=", true, "", "pass"},                        // ":pass": empty user is the caller's business
        {"Basic dXNlcjpwOmE6c3M=", true, "user", "p:a:ss"},          // user ends at the first ':'
        {"Basic dXNlcjo=", true, "user", ""},                        // "user:"
        {"Basic dXNlcg==", false, "", ""},                           // "user": no colon
        {"Basic dXNlcjpwYXNz!", false, "", ""},                      // not base64
        {"Basic dXNlcjpwYXM", false, "", ""},                        // padding missing
        {"Basic dXNl=cjpwYXNz", false, "", ""},                      // padding inside
        {"Basic  dXNlcjpwYXNz", false, "", ""},                      // two spaces
        {"Basic", false, "", ""},
        {"Basic ", false, "", ""},                                   // decodes to "", no colon
        {"Bearer dXNlcjpwYXNz", false, "", ""},
        {"Basicx dXNlcjpwYXNz", false, "", ""},
        {nullptr, false, "", ""},
    };
    for (const auto& c : cases) {
        Request r;
        // For the null case the request has no Authorization field at all, and that must fail just
        // as a malformed value does.
        if (c.header) r.headers.set("Authorization", c.header);
        auto got = basicAuth(r);
        SCOPED_TRACE(c.header ? c.header : "(none)");
        // A mismatch here returns from the whole test, so later rows are skipped, but it keeps an
        // empty result from being dereferenced below.
        ASSERT_EQ(got.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(got->user, c.user);
            EXPECT_EQ(got->password, c.password);
        }
    }
}

}  // namespace
}  // namespace sv::http
