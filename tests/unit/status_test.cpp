/*
 * Tests the connector's status snapshot, its JSON form, the HTML page renderer, the pairing-key
 * and loopback-host helpers, the QR PNG encoder and the status HTTP server. Started builds a
 * Connector over a shared FakeNode in a temp folder and starts it. Tests can then change the
 * node's reported status or errors and read the result through Status(), toJSON, renderPage or
 * HTTP. The server test listens on a free loopback port and runs serveStatusOn on its own thread.
 * It stops that server by closing the listener, then joins the thread.
 */
#include <gtest/gtest.h>

#include "connector/connector.h"
#include "fixtures/fake_node.h"
#include "fixtures/temp_dir.h"
#include "http/client.h"
#include "net/tcp.h"
#include "page/page_html.h"
#include "page/qr_png.h"
#include "page/status_server.h"

using namespace sv;
using namespace std::chrono_literals;
using sv::testing::FakeNode;

namespace {

// Owns a started Connector over a FakeNode that tests reconfigure after start; ctx supplies the
// stop token handed to Start.
struct Started {
    std::shared_ptr<FakeNode> node = std::make_shared<FakeNode>();
    Connector c;
    std::stop_source ctx;
    explicit Started(std::string host = "bi-pc") {
        c.Dir = sv::testing::tempDir("status").string();
        c.Hostname = std::move(host);
        c.BIAddr = "127.0.0.1:1";  // nothing answers there
        // Log lines are discarded.
        c.Logf = [](std::string_view) {};
        c.NodeFactory = sv::testing::factoryFor(node);
        EXPECT_TRUE(c.Start(ctx.get_token()).ok());
    }
    // Requests stop on the token given to Start before closing the connector.
    ~Started() {
        ctx.request_stop();
        c.Close();
    }
};

// Builds one peer entry for a fake node status.
overlay::PeerStatus peer(std::string name, std::vector<std::string> ips, bool online, std::string relay,
                         std::string cur) {
    overlay::PeerStatus p;
    p.hostName = std::move(name);
    p.ips = std::move(ips);
    p.online = online;
    p.relay = std::move(relay);
    p.curAddr = std::move(cur);
    return p;
}

}  // namespace

TEST(StatusSnapshot, NoNodeGivesStoppedAndTheMinimalJson) {
    Connector c;
    c.Hostname = "bi-<pc>&";
    auto s = c.Status();
    // Without Start there is no node: the state is Stopped and the JSON holds only state,
    // hostname, an empty phones list and zero connections.
    EXPECT_EQ(s.State, "Stopped");
    EXPECT_EQ(json::write(toJSON(s)),
              R"({"state":"Stopped","hostname":"bi-\u003cpc\u003e\u0026","phones":[],"connections":0})");
}

TEST(StatusSnapshot, FromTheNodesStatus) {
    Started st;
    overlay::NodeStatus ns;
    ns.backendState = "Running";
    // The snapshot's IP is the first of these, the IPv4 address, not the IPv6 one.
    ns.ips = {"100.64.0.1", "fd7a:115c:a1e0::1"};
    ns.userLoginName = "site@example.com";
    // Three peers cover the path cases: online with a current address, offline with a relay name,
    // and one with neither addresses nor a relay.
    ns.peers = {peer("phone", {"100.64.0.2"}, true, "test", "127.0.0.1:41641"),
                peer("tablet", {"100.64.0.3"}, false, "test", ""), peer("odd", {}, false, "", "")};
    st.node->setStatus(ns);
    auto s = st.c.Status();
    EXPECT_EQ(s.State, "Running");
    EXPECT_EQ(s.IP, "100.64.0.1");
    EXPECT_EQ(s.User, "site@example.com");
    ASSERT_EQ(s.Phones.size(), 3u);
    // A path is "direct " plus the current address when there is one; otherwise "relay", followed
    // by the relay name when it is set, as for tablet and odd.
    EXPECT_EQ(s.Phones[0].Path, "direct 127.0.0.1:41641");
    EXPECT_EQ(s.Phones[1].Path, "relay test");
    EXPECT_EQ(s.Phones[2].Path, "relay");
    auto j = toJSON(s);
    // A phone's ip is its first address, or an empty string when it has none.
    EXPECT_EQ(json::write(j["phones"]),
              R"([{"name":"phone","ip":"100.64.0.2","online":true,"path":"direct 127.0.0.1:41641"},)"
              R"({"name":"tablet","ip":"100.64.0.3","online":false,"path":"relay test"},)"
              R"({"name":"odd","ip":"","online":false,"path":"relay"}])");
    std::string keys;
    // Collects the keys in the object's own order, so the check also fixes their order; site
    // carries the login name.
    for (auto it = j.begin(); it != j.end(); ++it) keys += it.key() + " ";
    // Both key orders are accepted: with or without blueIrisError, which sits between site and
    // phones when present.
    EXPECT_TRUE(keys == "state ip hostname site phones connections " ||
                keys == "state ip hostname site blueIrisError phones connections ")
        << keys;
    // pairUrl and error are left out when they have no value.
    EXPECT_FALSE(j.contains("pairUrl"));
    EXPECT_FALSE(j.contains("error"));
    EXPECT_EQ(j["phones"][2]["ip"], "");

    // A failed status query gives an empty state, the error text and no phones, and the JSON still
    // carries an empty state.
    st.node->setStatusError("context deadline exceeded");
    auto failed = st.c.Status();
    EXPECT_EQ(failed.State, "");
    EXPECT_EQ(failed.Error, "context deadline exceeded");
    EXPECT_TRUE(failed.Phones.empty());
    auto fj = json::write(toJSON(failed));
    EXPECT_NE(fj.find(R"("state":"")"), std::string::npos);
    EXPECT_NE(fj.find(R"("error":"context deadline exceeded")"), std::string::npos);
}

TEST(StatusSnapshot, NodeThatFailedToStartAndBothBlueIrisFields) {
    Started st;
    // A start error shows in the snapshot as Error, with an empty state.
    st.node->setStartError("tsnet: can't reach the coordination server");
    auto s = st.c.Status();
    EXPECT_EQ(s.State, "");
    EXPECT_EQ(s.Error, "tsnet: can't reach the coordination server");

    // A hand-built status with both the address and its error set: the JSON keeps both keys, and
    // the page shows the address as found.
    sv::Status both;
    both.State = "Running";
    both.BIAddr = "127.0.0.1:81";
    both.BIError = "no Blue Iris answer at 127.0.0.1:81";
    auto j = json::write(toJSON(both));
    EXPECT_NE(j.find(R"("blueIris":"127.0.0.1:81","blueIrisError":"no Blue Iris answer at 127.0.0.1:81")"),
              std::string::npos);
    PageModel m;
    m.S = both;
    EXPECT_NE(renderPage(m).find("Found at 127.0.0.1:81"), std::string::npos);
}

TEST(StatusPage, PairingKeyAndLoopbackHosts) {
    struct KeyCase {
        const char* url;
        const char* key;
    } keys[] = {{"http://h/register/hskey-authreq-abc", "hskey-authreq-abc"},
                {"http://h/register/", ""},
                {"", ""},
                {"justakey", "justakey"}};
    // Per these cases the key is the text after the last slash: empty when the URL ends with a
    // slash or is empty, the whole text when there is no slash.
    for (const auto& k : keys) EXPECT_EQ(pairingKey(k.url), k.key) << k.url;

    for (const char* ok : {"127.0.0.1", "127.0.0.1:7781", "localhost", "LocalHost:7781", "[::1]", "[::1]:7781"})
        EXPECT_TRUE(isLoopbackHost(ok)) << ok;
    // Rejected: empty text, other names, names that only begin with a loopback name, other 127
    // addresses, a port that isn't all digits, and ::1 without brackets.
    for (const char* bad : {"", "evil.example", "evil.example:7781", "127.0.0.1.evil.example", "localhost.evil",
                            "[::1]x", "127.0.0.2:7781", "127.0.0.1:80x", "::1"})
        EXPECT_FALSE(isLoopbackHost(bad)) << bad;
}

TEST(StatusPage, RendersEachStateAndEscapesEverything) {
    PageModel m;
    m.V = "0.4.0";
    m.S.Hostname = "bi-<script>";
    m.S.State = "NeedsLogin";
    // The quote and angle brackets in the URL carry through to the key, which must be escaped in
    // the page.
    m.S.PairURL = "http://127.0.0.1:8080/register/hskey-authreq-K\"<x>";
    m.Key = pairingKey(m.S.PairURL);
    // The plus sign in this base64 text must come out as &#43; inside the src attribute.
    m.QR = "AAAA+/==";
    m.S.BIError = "Blue Iris's web server didn't answer on ports [81 80 8080 8081 82]";
    std::string h = renderPage(m);
    EXPECT_NE(h.find("<title>Velquor Sorvane Connector</title>"), std::string::npos);
    EXPECT_NE(h.find("bi-&lt;script&gt; \xC2\xB7 connector 0.4.0"), std::string::npos);
    // After escaping the hostname, no raw script tag may appear anywhere in the page.
    EXPECT_EQ(h.find("<script>"), std::string::npos);
    EXPECT_NE(h.find("Waiting to be paired"), std::string::npos);
    EXPECT_NE(h.find("<b>Add a camera computer</b>"), std::string::npos);
    EXPECT_NE(h.find("src=\"data:image/png;base64,AAAA&#43;/==\""), std::string::npos);
    // Each special character in the key is escaped: quote as &#34;, angle brackets as &lt; and
    // &gt;.
    EXPECT_NE(h.find("<code>hskey-authreq-K&#34;&lt;x&gt;</code>"), std::string::npos);
    // An apostrophe is escaped as &#39;.
    EXPECT_NE(h.find("Not found. Blue Iris&#39;s web server didn&#39;t answer on ports [81 80 8080 8081 82]"),
              std::string::npos);
    EXPECT_NE(h.find("None yet."), std::string::npos);
    EXPECT_NE(h.find("(0 connections since start)"), std::string::npos);

    m.QR.clear();  // no image when there is no code, the key still shows
    h = renderPage(m);
    EXPECT_EQ(h.find("<img"), std::string::npos);
    EXPECT_NE(h.find("<code>"), std::string::npos);

    m.S.State = "Running";
    m.S.IP = "100.64.0.1";
    m.S.User = "a&b";
    m.S.BIAddr = "127.0.0.1:81";
    // Each phone is given as name, ip, online and path, in the order of the JSON fields.
    m.S.Phones = {{"ph<1>", "100.64.0.2", true, "direct 1.2.3.4:5"}, {"ph2", "", false, "relay"}};
    m.S.Conns = 7;
    h = renderPage(m);
    EXPECT_NE(h.find("Connected to Velquor"), std::string::npos);
    // The login name is escaped: a&b becomes a&amp;b.
    EXPECT_NE(h.find("as 100.64.0.1, site a&amp;b"), std::string::npos);
    EXPECT_NE(h.find("Found at 127.0.0.1:81"), std::string::npos);
    // BIError is still set from above, but with BIAddr present the page shows the address and not
    // the error.
    EXPECT_EQ(h.find("Not found."), std::string::npos);
    EXPECT_NE(h.find("<td>ph&lt;1&gt;</td>"), std::string::npos);
    EXPECT_NE(h.find(">online<"), std::string::npos);
    EXPECT_NE(h.find(">offline<"), std::string::npos);
    EXPECT_NE(h.find("(7 connections since start)"), std::string::npos);

    m.S.State = "Stopped";
    m.S.Error.clear();
    h = renderPage(m);
    EXPECT_NE(h.find("<b class=\"warn\">Stopped</b>"), std::string::npos);
    // With Error empty no error paragraph is shown: any err-class element must be the not-found
    // line, and if neither appears both finds return npos and still compare equal.
    EXPECT_EQ(h.find("class=\"err\">"), h.find("class=\"err\">Not found"));

    m.S.State = "";
    m.S.Error = "tsnet: <boom>";
    h = renderPage(m);
    // An empty state with an error shows the escaped error in its own paragraph.
    EXPECT_NE(h.find("<p class=\"err\">tsnet: &lt;boom&gt;</p>"), std::string::npos);
}

TEST(StatusPage, QrPngIs512SquareAndTooLongTextFails) {
    auto png = qrPNG("http://127.0.0.1:8080/register/hskey-authreq-0123456789abcdefghijklmn");
    ASSERT_TRUE(png.ok());
    // 33 bytes covers the 8-byte PNG signature and the complete IHDR chunk: 4 length, 4 type, 13
    // data and 4 CRC bytes.
    ASSERT_GT(png->size(), 33u);
    EXPECT_EQ(png->substr(1, 3), "PNG");
    // Reads four bytes as a big-endian number, as PNG stores them; offsets 16 and 20 hold the IHDR
    // width and height.
    auto u32 = [&](std::size_t at) {
        return (uint8_t((*png)[at]) << 24) | (uint8_t((*png)[at + 1]) << 16) | (uint8_t((*png)[at + 2]) << 8) |
               uint8_t((*png)[at + 3]);
    };
    EXPECT_EQ(u32(16), 512u);
    EXPECT_EQ(u32(20), 512u);
    // 4000 characters is more than a QR code can hold, so encoding fails.
    EXPECT_FALSE(qrPNG(std::string(4000, 'x')).ok());
    // Always level M, also where a higher level would fit the same size.
    for (std::size_t n = 20; n <= 150; ++n) {
        // n runs from 20 to 150 key characters on a short URL prefix, so many lengths and symbol
        // sizes are covered.
        auto qr = encodeQR("http://h/register/" + std::string(n, 'k'));
        ASSERT_TRUE(qr.ok());
        EXPECT_EQ(qr->getErrorCorrectionLevel(), qrcodegen::QrCode::Ecc::MEDIUM) << n;
    }
}

TEST(StatusServer, AnswersLoopbackHostsOnlyAndSurvivesGarbage) {
    Started st("bi-<x>");
    overlay::NodeStatus ns;
    ns.backendState = "NeedsLogin";
    ns.authURL = "http://127.0.0.1:8080/register/hskey-authreq-abc";
    st.node->setStatus(ns);

    // Port 0 lets the system choose a free port; addr() reports the one actually bound.
    auto l = net::listenTcp("127.0.0.1:0");
    ASSERT_TRUE(l.ok());
    std::shared_ptr<net::Listener> listener = std::move(*l);
    std::string addr = listener->addr();
    // Declared before the server thread and outlives it, because the thread is joined at the end
    // of the test.
    TaskGroup tasks;
    // serveStatusOn returns once the listener is closed at the end; its result is discarded.
    std::thread server([&] { (void)serveStatusOn(st.c, *listener, tasks); });

    auto get = [&](std::string path) {
        http::ClientRequest req;
        req.url = "http://" + addr + path;
        http::ClientOptions opt;
        opt.timeLimit = 5s;
        return http::send(opt, req);
    };
    auto js = get("/status.json");
    ASSERT_TRUE(js.ok()) << js.error().text();
    EXPECT_EQ(js->status, 200);
    EXPECT_EQ(js->headers.get("Content-Type"), "application/json");
    // The JSON body ends with one line feed.
    EXPECT_EQ(js->body.back(), '\n');
    EXPECT_NE(js->body.find(R"("pairUrl":"http://127.0.0.1:8080/register/hskey-authreq-abc")"), std::string::npos);
    EXPECT_NE(js->body.find(R"("hostname":"bi-\u003cx\u003e")"), std::string::npos);

    // Any path other than /status.json, including a longer one with a query, gets the HTML page.
    for (std::string path : {"/", "/favicon.ico", "/status.json/x?y=1"}) {
        auto page = get(path);
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->headers.get("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(page->body.find("data:image/png;base64,iVBORw0KGgo"), std::string::npos) << path;
        EXPECT_NE(page->body.find("hskey-authreq-abc"), std::string::npos);
    }

    // A page that rebound its own name to 127.0.0.1 sends its own Host.
    auto rawGet = [&](const std::string& host) {
        // Writes the request by hand so the Host header can be chosen; Connection: close makes the
        // server end the stream, and the loop reads until end or error.
        auto s = net::dialTcp(addr, 2s);
        EXPECT_TRUE(s.ok());
        (void)(*s)->write("GET /status.json HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
        std::string got;
        char buf[4096];
        for (;;) {
            auto n = (*s)->read(buf);
            if (!n || *n == 0) break;
            got.append(buf, *n);
        }
        return got;
    };
    std::string rebound = rawGet("attacker.example:7781");
    // A Host outside the loopback set gets 403, and the answer holds no pairing key.
    EXPECT_EQ(rebound.rfind("HTTP/1.1 403", 0), 0u) << rebound;
    EXPECT_EQ(rebound.find("hskey"), std::string::npos);
    EXPECT_EQ(rawGet("localhost:7781").rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(rawGet("[::1]").rfind("HTTP/1.1 200", 0), 0u);

    // Garbage on the wire: the server answers or hangs up, and keeps serving.
    for (std::string junk : {std::string("\x16\x03\x01\x02\x00garbage\r\n\r\n"), std::string("GET\r\n\r\n"),
                             std::string(100000, 'A')}) {
        // Each piece of junk is sent on its own connection; the 5s deadline keeps the read from
        // blocking if the server neither answers nor hangs up.
        auto s = net::dialTcp(addr, 2s);
        ASSERT_TRUE(s.ok());
        (void)(*s)->write(junk);
        (*s)->setDeadline(std::chrono::steady_clock::now() + 5s);
        char buf[256];
        (void)(*s)->read(buf);
        (*s)->close();
    }
    // The server still answers normally after all three.
    EXPECT_EQ(get("/status.json")->status, 200);

    // Waiting to be paired without a URL yet: no image, an empty key.
    ns.authURL.clear();
    // Without a pairing URL the page still shows the waiting state, with no image and an empty
    // key.
    st.node->setStatus(ns);
    auto page = get("/");
    ASSERT_TRUE(page.ok());
    EXPECT_NE(page->body.find("Waiting to be paired"), std::string::npos);
    EXPECT_EQ(page->body.find("<img"), std::string::npos);
    EXPECT_NE(page->body.find("<code></code>"), std::string::npos);

    // Closing the listener makes serveStatusOn return, so the join completes.
    listener->close();
    server.join();
}
