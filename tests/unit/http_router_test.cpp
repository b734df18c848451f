/*
 * Table-driven tests for the path router. Each case builds a request through the makeRequest
 * fixture, serves it, and compares the status, the body and optionally one header. The cases pin
 * down how patterns with and without a method prefix coexist and which pattern wins when several
 * match. They also show when a 404, 405 or 307 redirect is produced, and that a handler taken from
 * a router keeps working after the router object is gone. Registering a pattern twice is expected
 * to end the process.
 */
#include "http/router.h"
#include "fixtures/requests.h"

#include <gtest/gtest.h>

namespace sv::http {
namespace {

// name is captured by value, so the handler stays valid after says returns; it writes that name as
// the whole body, which lets each case see which route ran.
Handler says(std::string name) {
    return [name](const Request&, Response& w) { w.write(name); };
}

// The fixture fills the request from the raw target, so cases can use percent-escapes, queries and
// absolute-form targets.
Response run(const Router& router, std::string method, std::string target) {
    Request r = sv::testing::makeRequest(std::move(method), std::move(target));
    Response w;
    router.serve(r, w);
    return w;
}

struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
    // It defaults to null, so a row that lists only four values checks no header.
    const char* header = nullptr;  // "Name: value" expected in the reply
};

void runTable(const Router& router, std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        auto w = run(router, c.method, c.target);
        EXPECT_EQ(w.status, c.status);
        EXPECT_EQ(w.body, c.body);
        if (c.header) {
            std::string h = c.header;
            // The expected text must contain ": ". The name is everything before it and the value
            // everything after those two characters, so "Allow: GET, HEAD" checks that Allow
            // equals "GET, HEAD".
            auto colon = h.find(": ");
            EXPECT_EQ(w.headers.get(h.substr(0, colon)), h.substr(colon + 2));
        }
    }
}

TEST(Router, MatchesLikeServeMux) {
    Router router;
    router.handle("/exact", says("exact"));
    router.handle("/tree/", says("tree"));
    router.handle("/tree/deeper/", says("deeper"));
    router.handle("/tree/deeper/x", says("x"));
    // These two patterns share a path, so a PUT there finds the path but no matching method and
    // gets 405 instead of 404.
    router.handle("GET /items", says("get items"));
    router.handle("POST /items", says("post items"));
    // "/both" without a method accepts every method, but "POST /both" is more specific; POST
    // therefore picks that one, and other methods fall through to the plain pattern.
    router.handle("/both", says("any both"));
    router.handle("POST /both", says("post both"));
    router.handle("GET /head", says("get head"));
    router.handle("HEAD /head", says("head head"));
    // The Allow list is sorted and adds HEAD wherever GET is registered: PUT, GET and DELETE on
    // "/p" give "DELETE, GET, HEAD, PUT".
    router.handle("PUT /p", says("put p"));
    router.handle("GET /p", says("get p"));
    router.handle("DELETE /p", says("delete p"));
    router.handle("GET /dir/", says("get dir"));

    // In a redirect the query's & becomes &amp; inside the HTML href while Location keeps it raw.
    // Only GET gets the HTML body; POST and HEAD get an empty one.
    runTable(router, {
        {"GET", "/exact", 200, "exact"},
        {"POST", "/exact?x=1", 200, "exact"},
        {"GET", "/ex%61ct", 200, "exact"},  // segments are matched decoded
        {"GET", "/exact/", 404, "404 page not found\n", "Content-Type: text/plain; charset=utf-8"},
        {"GET", "/exact/more", 404, "404 page not found\n"},
        {"GET", "/nothing", 404, "404 page not found\n", "X-Content-Type-Options: nosniff"},
        {"GET", "/", 404, "404 page not found\n"},

        // Subtrees: the longest wins, exact paths beat subtrees.
        {"GET", "/tree/", 200, "tree"},
        {"GET", "/tree/a/b", 200, "tree"},
        {"GET", "/tree/deeper/", 200, "deeper"},
        {"GET", "/tree/deeper/y/z", 200, "deeper"},
        {"GET", "/tree/deeper/x", 200, "x"},
        {"GET", "/tree/deeper/x/", 200, "deeper"},

        // Method patterns; GET serves HEAD unless HEAD has its own.
        {"GET", "/items", 200, "get items"},
        {"HEAD", "/items", 200, "get items"},
        {"POST", "/items", 200, "post items"},
        {"PUT", "/items", 405, "Method Not Allowed\n", "Allow: GET, HEAD, POST"},
        {"GET", "/both", 200, "any both"},
        {"POST", "/both", 200, "post both"},
        {"GET", "/head", 200, "get head"},
        {"HEAD", "/head", 200, "head head"},
        {"POST", "/p", 405, "Method Not Allowed\n", "Allow: DELETE, GET, HEAD, PUT"},
        {"HEAD", "/p", 200, "get p"},
        {"POST", "/dir/sub", 405, "Method Not Allowed\n", "Allow: GET, HEAD"},
        {"POST", "/dir", 405, "Method Not Allowed\n", "Allow: GET, HEAD"},  // the slash-added path counts

        // Redirects: a subtree without its slash, and unclean paths.
        {"GET", "/tree", 307, "<a href=\"/tree/\">Temporary Redirect</a>.\n\n", "Location: /tree/"},
        {"GET", "/tree?a=1&b", 307, "<a href=\"/tree/?a=1&amp;b\">Temporary Redirect</a>.\n\n", "Location: /tree/?a=1&b"},
        {"POST", "/tree", 307, "", "Location: /tree/"},  // no body for other methods
        {"HEAD", "/tree", 307, "", "Content-Type: text/html; charset=utf-8"},
        {"GET", "/tree/deeper", 307, "<a href=\"/tree/deeper/\">Temporary Redirect</a>.\n\n", "Location: /tree/deeper/"},
        {"GET", "/dir", 307, "<a href=\"/dir/\">Temporary Redirect</a>.\n\n", "Location: /dir/"},
        {"GET", "/tree//a/../b?q", 307, "<a href=\"/tree/b?q\">Temporary Redirect</a>.\n\n", "Location: /tree/b?q"},
        {"POST", "/./exact", 307, "", "Location: /exact"},
        {"GET", "/nothing/../nothing", 307, "<a href=\"/nothing\">Temporary Redirect</a>.\n\n"},
    });
}

TEST(Router, RootCatchesWhatNothingElseMatches) {
    Router router;
    // "/" is a subtree pattern that covers every path. It takes what no other pattern claims,
    // including "/a/", which "/a" does not cover, and methods that a method pattern turns away.
    router.handle("/", says("root"));
    router.handle("/a", says("a"));
    router.handle("GET /m", says("get m"));
    runTable(router, {
        {"GET", "/", 200, "root"},
        {"GET", "/a", 200, "a"},
        {"GET", "/a/", 200, "root"},
        {"GET", "/zzz/yyy", 200, "root"},
        {"GET", "/m", 200, "get m"},
        {"POST", "/m", 200, "root"},  // "/" takes every method
        {"GET", "http://example.test/a?x", 200, "a"},  // absolute-form target
    });
}

TEST(Router, HandlerKeepsRoutesAliveAndNestedRoutersCompose) {
    // h is declared outside the block so it outlives both routers, and the calls after the block
    // pass only if the handler keeps the route tables alive by itself.
    Handler h;
    {
        Router inner;
        inner.handle("/v1/push/phone", says("phone"));
        Router outer;
        // The inner router sees the full path unchanged, so its pattern has to repeat the
        // "/v1/push/" prefix.
        outer.handle("/v1/push/", inner.handler());
        outer.handle("/", says("other"));
        h = outer.handler();
    }
    Request r;
    r.method = "GET";
    // The request is built by hand, with path equal to target and no query or host.
    r.target = r.path = "/v1/push/phone";
    Response w;
    h(r, w);
    EXPECT_EQ(w.body, "phone");
    r.target = r.path = "/v1/push/none";
    Response w2;
    h(r, w2);
    // The outer "/" route is never reached: "/v1/push/" wins, and the 404 for the unmatched path
    // comes from the inner router.
    EXPECT_EQ(w2.status, 404);  // the inner router's own not-found reply
}

TEST(RouterDeathTest, DuplicatePatternAborts) {
    // The threadsafe style re-executes the test binary for the death statement instead of forking
    // the current process as it stands.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Router r;
            r.handle("GET /x", says("1"));
            r.handle("GET /x", says("2"));
        },
        "registered twice");
}

}  // namespace
}  // namespace sv::http
