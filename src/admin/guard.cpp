/*
 * Wraps a handler so it runs only for requests whose Basic credentials Blue Iris accepts, and only
 * for administrator logins when admin is set. Verdicts come from and go to Logins under
 * LoginCache::key, so only a cache miss costs a Blue Iris check.
 */
#include "admin/blueiris_login.h"
#include "connector/connector.h"
#include "http/basic_auth.h"
#include "http/error.h"

namespace sv {

namespace {
constexpr const char* kChallenge = "Basic realm=\"Sorvane Connector\"";
}  // namespace

http::Handler Connector::requireBlueIris(http::Handler next, bool admin) {
    return [this, next = std::move(next), admin](const http::Request& r, http::Response& w) {
        auto creds = http::basicAuth(r);
        // An empty user name counts as no credentials: 401 with a Basic challenge, so clients ask
        // for a login.
        if (!creds || creds->user.empty()) {
            w.headers.set("WWW-Authenticate", kChallenge);
            http::replyError(w, "Blue Iris login needed", 401);
            return;
        }
        std::string key = LoginCache::key(creds->user, creds->password);
        bool isAdmin = false;
        if (auto cached = Logins->fresh(key)) {
            isAdmin = *cached;
        } else {
            // No lock is held here: the check takes up to three Blue Iris round trips.
            auto checked = BlueIrisLogin(blueIrisAddr(), creds->user, creds->password);
            // No usable answer from Blue Iris gives 502 and a refusal gives 403; neither is
            // stored, so the next request checks again.
            if (!checked) {
                http::replyError(w, checked.error().text(), 502);
                return;
            }
            if (!checked->accepted) {
                http::replyError(w, "Blue Iris didn't accept that login", 403);
                return;
            }
            Logins->store(key, checked->admin);
            isAdmin = checked->admin;
        }
        if (admin && !isAdmin) {
            http::replyError(w, "not a Blue Iris admin login", 403);
            return;
        }
        next(r, w);
    };
}

}  // namespace sv
