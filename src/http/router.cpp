/*
 * Routes requests to handlers registered by pattern. handle splits "METHOD /path" into a Route
 * holding literal path segments and a subtree flag, and aborts on a malformed or duplicate
 * pattern. serve takes the path as sent, cleans it and asks Impl::match for the highest-ranked
 * route. It then either redirects (to add a trailing slash, or to the cleaned path), runs the
 * handler, or replies 405 with Allow or 404. The route list lives in a shared Impl, so copies of a
 * Router and closures from handler() all see the same routes.
 */
#include "http/router.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "http/error.h"
#include "http/wire.h"

namespace sv::http {

namespace {

// Registration errors end the program after naming the pattern and the reason on stderr, so
// serving never starts with a half-built route list.
[[noreturn]] void badPattern(const std::string& pattern, const char* why) {
    std::fprintf(stderr, "http: pattern %s: %s\n", pattern.c_str(), why);
    std::abort();
}

// The segments after the leading '/': "/a/b/" gives {"a", "b", ""}, "/" gives {""}.
std::vector<std::string> segments(std::string_view path, bool unescape) {
    std::vector<std::string> out;
    // Starting at 1 skips the leading '/', so the path must be rooted; handle checks this and
    // cleanPath guarantees it.
    std::size_t start = 1;
    for (;;) {
        auto slash = path.find('/', start);
        // Without a further slash the rest is the last segment. For "/a/b/" the loop yields "a",
        // then "b", then "" after the final slash.
        auto seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // A malformed escape leaves the segment as sent.
        out.push_back(unescape ? unescapePath(seg).value_or(std::string(seg)) : std::string(seg));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// Go's path.Clean for rooted paths.
std::string cleanRooted(std::string_view p) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    // Runs of slashes are skipped, "" and "." parts dropped, and ".." pops a part but never climbs
    // above the root. For example "/a/./b/../c//" gives parts {a, c}, hence "/a/c".
    while (i < p.size()) {
        while (i < p.size() && p[i] == '/') ++i;
        std::size_t j = i;
        while (j < p.size() && p[j] != '/') ++j;
        auto part = p.substr(i, j - i);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
        i = j;
    }
    std::string out;
    for (auto part : parts) {
        out.push_back('/');
        out.append(part);
    }
    // With no parts left, as for "/.." or "//", the result is the root. A trailing slash is always
    // dropped here; cleanPath puts it back.
    return out.empty() ? "/" : out;
}

// Go's cleanPath: rooted, no dot segments or double slashes, trailing slash kept.
std::string cleanPath(std::string_view p) {
    if (p.empty()) return "/";
    std::string rooted = p[0] == '/' ? std::string(p) : "/" + std::string(p);
    std::string np = cleanRooted(rooted);
    // "/a/b/../" cleans to "/a", which gets its slash back as "/a/"; "/" is left alone so it never
    // becomes "//".
    if (rooted.back() == '/' && np != "/") np.push_back('/');
    return np;
}

// The path as sent in the request line, without the query.
std::string escapedPath(const Request& r) {
    // Without a target the decoded path is the only path there is.
    if (r.target.empty()) return r.path;
    std::string_view t = r.target;
    if (t[0] != '/') {
        // absolute form: scheme://authority/path
        auto scheme = t.find("://");
        if (scheme != std::string_view::npos) {
            auto slash = t.find('/', scheme + 3);
            t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
        }
    }
    auto q = t.find('?');
    return std::string(t.substr(0, q));
}

// Escapes the five HTML-significant characters so the Location URL can be placed inside the
// redirect body's link.
std::string htmlEscape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Go's http.Redirect with 307 for an absolute path.
void redirect(const Request& r, Response& w, const std::string& url) {
    // The check runs before anything is set, so a Content-Type already present suppresses both the
    // default type and the link body.
    bool hadContentType = w.headers.has("Content-Type");
    w.headers.set("Location", url);
    if (!hadContentType && (r.method == "GET" || r.method == "HEAD"))
        w.headers.set("Content-Type", "text/html; charset=utf-8");
    w.status = 307;
    // HEAD gets the Content-Type but no body, and other methods get only Location and the status.
    if (!hadContentType && r.method == "GET") w.write("<a href=\"" + htmlEscape(url) + "\">Temporary Redirect</a>.\n\n");
}

}  // namespace

// Routes are kept in registration order, and every lookup scans all of them.
struct Router::Impl {
    struct Route {
        std::string pattern;
        std::string method;  // "" for any
        // For a subtree pattern the last segment is the "" left by its trailing slash.
        std::vector<std::string> segs;
        bool subtree = false;  // path ends in '/'
        Handler handler;

        // An exact pattern needs equal segment lists, so "/a" does not match "/a/" ({"a",""}). A
        // subtree pattern compares all of its segments but the final "". Thus "/tree/"
        // ({"tree",""}) matches "/tree/x/y" but not "/tree" (too short), and "/" ({""}) compares
        // nothing and matches every path.
        bool matchesPath(const std::vector<std::string>& path) const {
            if (!subtree) return path == segs;
            if (path.size() < segs.size()) return false;
            return std::equal(segs.begin(), segs.end() - 1, path.begin());
        }
        // Go's exactMatch: no non-empty remainder for a subtree pattern.
        bool exactFor(const std::string& path) const {
            if (!subtree) return true;
            if (path.empty() || path.back() != '/') return false;
            return segs.size() == std::size_t(std::count(path.begin(), path.end(), '/'));
        }
    };
    std::vector<Route> routes;

    // The most specific route for the method and path, or nullptr.
    const Route* match(const std::string& method, const std::string& path) const {
        // Decoded segments let an escaped request compare equal to a literal pattern.
        auto segs = segments(path, true);
        const Route* best = nullptr;
        auto rank = [&](const Route& r) {
            // Exact paths beat subtrees; longer paths beat shorter ones; the
            // request's own method beats GET serving HEAD, which beats any method.
            int methodRank = r.method.empty() ? 0 : (r.method == method ? 2 : 1);
            // Tuples compare left to right. For GET "/a/b", the pattern "/a/b" ranks (true,2,0)
            // and "GET /a/" ranks (false,2,2), so the exact route wins even though it takes any
            // method.
            return std::tuple(!r.subtree, r.segs.size(), methodRank);
        };
        for (const auto& r : routes) {
            // A HEAD request may be served by a GET route.
            bool methodOk = r.method.empty() || r.method == method || (method == "HEAD" && r.method == "GET");
            if (!methodOk || !r.matchesPath(segs)) continue;
            // Only a strictly higher rank replaces the current best, so on a tie the earlier
            // registered route stays.
            if (!best || rank(r) > rank(*best)) best = &r;
        }
        return best;
    }

    // Gathers the methods of method-specific routes whose path matches, whatever the request's
    // method. This is used only after match found nothing; any-method routes are left out because
    // they would have matched.
    void allowedMethods(const std::string& path, std::set<std::string>& out) const {
        auto segs = segments(path, true);
        for (const auto& r : routes)
            if (!r.method.empty() && r.matchesPath(segs)) out.insert(r.method);
    }
};

// Copies share this Impl through the shared_ptr.
Router::Router() : impl_(std::make_shared<Impl>()) {}

void Router::handle(std::string pattern, Handler h) {
    if (!h) badPattern(pattern, "nil handler");
    Impl::Route r;
    r.pattern = pattern;
    std::string_view p = pattern;
    // The method ends at the first space or tab, and the whitespace after it is trimmed, so "GET
    // \t/x" gives method "GET" and path "/x". A pattern without whitespace takes any method.
    auto space = p.find_first_of(" \t");
    if (space != std::string_view::npos) {
        r.method = std::string(p.substr(0, space));
        p = p.substr(space);
        while (!p.empty() && (p[0] == ' ' || p[0] == '\t')) p.remove_prefix(1);
    }
    if (p.empty() || p[0] != '/') badPattern(pattern, "path must begin with '/'");
    r.subtree = p.back() == '/';
    // Pattern segments are kept literal.
    r.segs = segments(p, false);
    r.handler = std::move(h);
    // Two patterns count as the same when method, segments and subtree flag all agree, even if
    // their whitespace differs. "/a" and "/a/" are distinct, and so are "GET /a" and "/a".
    for (const auto& other : impl_->routes)
        if (other.method == r.method && other.segs == r.segs && other.subtree == r.subtree)
            badPattern(pattern, "registered twice");
    impl_->routes.push_back(std::move(r));
}

void Router::serve(const Request& r, Response& w) const {
    // An asterisk-form target such as "OPTIONS *" gets 400 and a closed connection without
    // touching the routes.
    if (r.target == "*") {
        w.headers.set("Connection", "close");
        w.status = 400;
        return;
    }
    std::string sent = escapedPath(r);
    // Cleaning works on the escaped form as sent. Comparing it with `sent` below decides whether
    // to redirect to the canonical path.
    std::string path = cleanPath(sent);
    const Impl::Route* route = impl_->match(r.method, path);

    // "/tree" when only "/tree/" is registered: send the client there.
    if ((!route || !route->exactFor(path)) && !path.empty() && path.back() != '/') {
        // The slash form is used only when its route matches it exactly. With only "/tree/"
        // registered, "/tree?q=1" gets a 307 to "/tree/?q=1"; with "/tree" registered as well, the
        // first lookup is exact and no redirect happens.
        const Impl::Route* withSlash = impl_->match(r.method, path + "/");
        if (withSlash && withSlash->exactFor(path + "/")) {
            redirect(r, w, path + "/" + (r.rawQuery.empty() ? "" : "?" + r.rawQuery));
            return;
        }
    }
    // A non-canonical path such as "/a//b" or "/a/./b" is redirected to "/a/b" with its query
    // kept, before any handler runs.
    if (path != sent) {
        redirect(r, w, path + (r.rawQuery.empty() ? "" : "?" + r.rawQuery));
        return;
    }
    if (route) {
        route->handler(r, w);
        return;
    }
    std::set<std::string> methods;
    impl_->allowedMethods(path, methods);
    // cleanPath never returns an empty path, so back() is valid. The slash form is included so
    // that methods of a "/tree/" subtree are offered for "/tree".
    if (path.back() != '/') impl_->allowedMethods(path + "/", methods);
    if (methods.count("GET")) methods.insert("HEAD");
    if (!methods.empty()) {
        std::string allow;
        // std::set keeps the names sorted, giving for example "GET, HEAD, POST".
        for (const auto& m : methods) allow += (allow.empty() ? "" : ", ") + m;
        w.headers.set("Allow", allow);
        replyError(w, "Method Not Allowed", 405);
        return;
    }
    replyError(w, "404 page not found", 404);
}

Handler Router::handler() const {
    // The closure holds a Router copy, and with it the shared Impl, so the routes outlive the
    // original Router.
    return [self = *this](const Request& r, Response& w) { self.serve(r, w); };
}

}  // namespace sv::http
