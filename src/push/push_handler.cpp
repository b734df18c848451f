// The phone endpoints under "/sorvane/v1/push/": register, read back and
// delete a phone, and send it a test notification.
#include "admin/query.h"
#include "admin/write_json.h"
#include "connector/connector.h"
#include "http/basic_auth.h"
#include "http/error.h"
#include "http/router.h"
#include "push/push_handler.h"
#include "push/protect.h"
#include "push/pusher.h"
#include "util/gofmt.h"

namespace sv {

namespace {

// Only this many bytes of a request body are parsed; anything past them is ignored.
constexpr std::size_t kMaxBody = 65536;
constexpr std::size_t kMaxPhones = 50;
constexpr std::size_t kMaxCameras = 200;

// A token is 32 to 200 hex digits in either case: 64 hex digits pass, "xyz" or a 31-digit token
// fails.
bool validToken(const std::string& t) {
    if (t.size() < 32 || t.size() > 200) return false;
    for (char ch : t) {
        bool hex = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        if (!hex) return false;
    }
    return true;
}

// Each camera name must be 1 to 64 bytes and its mode exactly "off", "ai" or "all"; an empty map
// passes.
bool validCameras(const std::map<std::string, std::string>& cams) {
    for (const auto& [name, mode] : cams) {
        if (name.empty() || name.size() > 64) return false;
        if (mode != "off" && mode != "ai" && mode != "all") return false;
    }
    return true;
}

void cut(std::string& s, std::size_t n) {
    if (s.size() > n) s.resize(n);
}

// The test notification of one phone.
pushPush testPush(const PushPhone& p) {
    pushPush n;
    n.Token = p.Token;
    n.Sandbox = p.Sandbox;
    // With SiteName "Home" the title is "Sorvane · Home"; with no SiteName it is just "Sorvane".
    n.Title = p.SiteName.empty() ? "Sorvane" : "Sorvane \u00B7 " + p.SiteName;
    n.Body = "Notifications are working.";
    n.Data = {{"site", p.Site}, {"test", true}};
    n.Group = p.Site;
    return n;
}

}  // namespace

// Validates the phone, seals the Basic-auth login outside the lock, then under mu stores the
// login, replaces or appends the phone, saves push.json and echoes the stored phone.
void Connector::pushRegister(const http::Request& r, http::Response& w) {
    sv::pusher& p = pusher();
    // Only the first value is read, and only what lies within the limit.
    auto v = json::parseFirstMembers(std::string_view(r.body).substr(0, kMaxBody));
    PushPhone phone;
    // An unparsable body and a phone object readPhone rejects both answer 400.
    if (!v || !readPhone(*v, phone)) return http::replyError(w, "bad request", 400);
    if (!validToken(phone.Token) || phone.Cameras.size() > kMaxCameras)
        return http::replyError(w, "bad token or cameras", 400);
    if (!validCameras(phone.Cameras)) return http::replyError(w, "camera modes are off, ai or all", 400);

    auto creds = http::basicAuth(r);
    // Without Basic credentials the user and password are empty strings, which are still sealed
    // and stored.
    std::string user = creds ? creds->user : "", password = creds ? creds->password : "";
    phone.User = user;
    cut(phone.Name, 64);
    cut(phone.Site, 128);
    cut(phone.SiteName, 64);
    // The server's clock sets Updated; any "updated" the client sent is overwritten.
    phone.Updated = Time::utc(p.now());

    // Same layout as pushState::Login: user name, a zero byte, password.
    std::string login = user;
    login += '\0';
    login += password;
    auto sealed = dpapi(login, true);  // before the lock: it may be slow

    std::lock_guard lock(p.mu);
    // A sealing failure is only logged; the phone is still registered and the previous saved login
    // stays.
    if (!sealed) {
        if (Logf) Logf("push: can't protect the login: " + sealed.error().text());
    } else {
        p.st.Login = std::move(*sealed);
        // Dropping the session makes the worker's next Blue Iris command log in with the new
        // login.
        p.session.clear();  // the worker logs in again with this login
    }
    int i = p.find(phone.Token);
    if (i < 0) {
        // The cap of 50 applies only to new tokens; re-registering a known token replaces it even
        // when the list is full.
        if (p.st.Phones.size() >= kMaxPhones) return http::replyError(w, "too many phones", 409);
        p.st.Phones.push_back(phone);
    } else {
        p.st.Phones[static_cast<std::size_t>(i)] = phone;
    }
    // save reports its failures only through Logf, so the client gets the phone back even if
    // push.json was not written.
    p.save();
    writeJSON(w, toJSON(phone));
}

http::Handler pushRouter(Connector& c) {
    http::Router router;
    router.handle("PUT /sorvane/v1/push/phone", [&c](const http::Request& r, http::Response& w) {
        c.pushRegister(r, w);
    });
    router.handle("GET /sorvane/v1/push/phone", [&c](const http::Request& r, http::Response& w) {
        sv::pusher& p = c.pusher();
        std::lock_guard lock(p.mu);
        // find returns -1 for an empty token, so a request with no "token" query gets 404.
        int i = p.find(queryValue(r.rawQuery, "token"));
        if (i < 0) return http::replyError(w, "not registered", 404);
        writeJSON(w, toJSON(p.st.Phones[static_cast<std::size_t>(i)]));
    });
    router.handle("DELETE /sorvane/v1/push/phone", [&c](const http::Request& r, http::Response& w) {
        sv::pusher& p = c.pusher();
        std::lock_guard lock(p.mu);
        int i = p.find(queryValue(r.rawQuery, "token"));
        // Deleting an unknown token still answers {"ok":true}, and push.json is rewritten only
        // when a phone was removed.
        if (i >= 0) {
            p.st.Phones.erase(p.st.Phones.begin() + i);
            p.save();
        }
        writeJSON(w, json::Ordered{{"ok", true}});
    });
    router.handle("POST /sorvane/v1/push/test", [&c](const http::Request& r, http::Response& w) {
        sv::pusher& p = c.pusher();
        PushPhone phone;
        {
            std::lock_guard lock(p.mu);
            int i = p.find(queryValue(r.rawQuery, "token"));
            if (i < 0) return http::replyError(w, "not registered", 404);
            // A copy is taken so the push server call below runs without holding mu.
            phone = p.st.Phones[static_cast<std::size_t>(i)];
        }
        auto results = p.send(r.stop, {testPush(phone)});
        // A failed exchange with the push server answers 502 with its error text.
        if (!results) return http::replyError(w, results.error().text(), 502);
        // A dead token in the results removes its phone, possibly the one just tested.
        p.handleResults(*results);
        // The reply body is null when the push server's reply had no "results", otherwise one
        // object per result.
        json::Ordered out = nullptr;
        if (*results) {
            out = json::Ordered::array();
            for (const auto& res : **results) out.push_back(toJSON(res));
        }
        writeJSON(w, out);
    });
    return router.handler();
}

http::Handler Connector::pushHandler() { return requireBlueIris(pushRouter(*this), false); }

}  // namespace sv
