// The push worker: every tick it reads Blue Iris's new alerts with a login of
// its own, matches them to the phones' camera modes and sends the
// notifications to the push server.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <ctime>

#include "admin/blueiris_login.h"
#include "connector/connector.h"
#include "push/bipost.h"
#include "push/protect.h"
#include "push/pusher.h"
#include "util/local_time.h"
#include "util/utf8.h"

namespace sv {

namespace {

// Whole seconds since the clock's epoch, truncated by duration_cast.
std::int64_t unixSeconds(pusher::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Date truncated toward zero to whole seconds.
std::int64_t alertTime(double date) {
    // NaN fails this comparison too. The 9.2e18 bound keeps the cast inside the int64 range, so
    // NaN, infinities and huge dates all become 0.
    if (!(std::fabs(date) < 9.2e18)) return 0;
    return static_cast<std::int64_t>(date);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Fills out from a JSON array of alerts. A null value means no alerts, and a null element still
// adds a default-constructed biAlert. The first malformed element fails the whole read, leaving
// the alerts already appended in out.
Result<void> readAlerts(const json::Members& v, std::vector<biAlert>& out) {
    if (v.is_null()) return {};
    if (!v.is_array()) return json::typeError(v, "data", "[]biAlert");
    for (const auto& e : v) {
        biAlert a;
        if (!e.is_null()) {
            if (!e.is_object()) return json::typeError(e, "data", "biAlert");
            json::Record r;
            r.field("camera", a.Camera).field("path", a.Path).field("memo", a.Memo).field("date", a.Date);
            if (auto x = r.read(e); !x) return x;
        }
        out.push_back(std::move(a));
    }
    return {};
}

// Maps each camera's optionValue to its optionDisplay. A later duplicate value overwrites an
// earlier one, and a null element maps the empty key to an empty name.
Result<void> readCameraNames(const json::Members& v, std::map<std::string, std::string>& out) {
    if (v.is_null()) return {};
    if (!v.is_array()) return json::typeError(v, "data", "[]camera");
    for (const auto& e : v) {
        std::string value, display;
        if (!e.is_null()) {
            if (!e.is_object()) return json::typeError(e, "data", "camera");
            json::Record r;
            r.field("optionValue", value).field("optionDisplay", display);
            if (auto x = r.read(e); !x) return x;
        }
        out[value] = display;
    }
    return {};
}

// Upper case of the letters a detection label may start with: ASCII, Latin,
// Greek and Cyrillic; other runes stay as they are.
char32_t upper(char32_t r) {
    // ASCII letters move down by 32. The next range holds lowercase letters from three blocks,
    // each 0x20 above its capital, minus the listed single exceptions.
    if (r >= U'a' && r <= U'z') return r - 32;
    if ((r >= 0xE0 && r <= 0xFE && r != 0xF7) || (r >= 0x3B1 && r <= 0x3C9 && r != 0x3C2) || (r >= 0x430 && r <= 0x44F))
        return r - 0x20;
    if (r == 0xFF) return 0x178;
    if (r >= 0x450 && r <= 0x45F) return r - 0x50;
    // In these ranges the capital is the even code point of each pair, so clearing the low bit
    // maps 0x101 to 0x100 and leaves 0x100 unchanged.
    if ((r >= 0x100 && r <= 0x137) || (r >= 0x14A && r <= 0x177)) return r & ~char32_t{1};
    // Here the pairs start on odd code points, so only the even ones are lowercase and each moves
    // down by one.
    if (r >= 0x139 && r <= 0x148 && r % 2 == 0) return r - 1;
    if (r == 0x17A || r == 0x17C || r == 0x17E) return r - 1;
    return r;
}

// Three bytes are enough here because upper never returns a code point above 0xFFFF.
std::string encodeRune(char32_t r) {
    std::string s;
    if (r < 0x80) {
        s += static_cast<char>(r);
    } else if (r < 0x800) {
        s += static_cast<char>(0xC0 | (r >> 6));
        s += static_cast<char>(0x80 | (r & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (r >> 12));
        s += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (r & 0x3F));
    }
    return s;
}

// True when any camera of any phone is in mode ai or all; when false, poll reads no alerts at all.
bool wantsAlerts(const std::vector<PushPhone>& phones) {
    for (const auto& p : phones)
        for (const auto& [cam, mode] : p.Cameras)
            if (mode == "ai" || mode == "all") return true;
    return false;
}

}  // namespace

// Turns a memo into the notification's subject. Each comma-separated label is cut at its first
// colon and trimmed, and empty labels and "nothing found" are dropped. The rest are joined with ",
// " and the first letter is capitalized, so "person:91%, dog:80%" gives "Person, dog" and an empty
// memo gives "Motion".
std::string what(std::string_view memo) {
    std::string out;
    bool any = false;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = memo.find(',', start);
        std::string_view piece = memo.substr(start, comma == std::string_view::npos ? memo.npos : comma - start);
        piece = trim(piece.substr(0, piece.find(':')));
        if (!piece.empty() && piece != "nothing found") {
            if (any) out += ", ";
            out += piece;
            any = true;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (!any) return "Motion";
    utf8::Rune first = utf8::decode(out);
    // Invalid UTF-8 at the start is returned as is, not recased.
    if (!first.valid) return out;
    char32_t up = upper(first.r);
    // The first rune is replaced by its byte width, because the capital's encoding may differ in
    // length from the lowercase one.
    if (up != first.r) out.replace(0, first.width, encodeRune(up));
    return out;
}

// Local wall-clock time as h:mm AM/PM: hour 0 prints as 12:05 AM and hour 13 as 1:05 PM.
std::string clock12(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    const std::tm tm = localTime(t);
    int h = tm.tm_hour % 12;
    if (h == 0) h = 12;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%02d %s", h, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
    return buf;
}

// Polls once per tick until ctx stops. condition_variable_any takes the stop token and the
// predicate never holds, so only the deadline or a stop request ends a wait.
void pusher::run(std::stop_token ctx) {
    std::mutex waitMu;
    std::condition_variable_any wake;
    using Steady = std::chrono::steady_clock;
    const auto period = tick;
    auto next = Steady::now() + period;
    for (;;) {
        {
            std::unique_lock lock(waitMu);
            wake.wait_until(lock, ctx, next, [] { return false; });
        }
        if (ctx.stop_requested()) return;
        if (auto r = poll(ctx); !r && c.Logf) c.Logf("push: " + r.error().text());
        // As a ticker: a poll that outlasted the period is followed at once by
        // one more; the ticks missed meanwhile are dropped.
        auto t = Steady::now();
        next += period;
        // With a period of 10 s, next at 100 and a poll ending at 135, next first becomes 110 and
        // then 110 + 2 × 10 = 130. That is still before now, so the next wait returns at once, and
        // the ticks at 110 and 120 are skipped.
        if (next < t) next += ((t - next) / period) * period;
    }
}

Result<void> pusher::poll(std::stop_token ctx) {
    std::int64_t cursor;
    {
        std::lock_guard lock(mu);
        // While no phone wants alerts, since tracks the current time, so once a phone turns alerts
        // on, only alerts from then on are sent.
        if (!wantsAlerts(st.Phones)) {
            since = unixSeconds(now());
            return {};
        }
        cursor = since;
    }
    std::vector<biAlert> alerts;
    // The query starts one second before the cursor, so alerts in the same second as the last one
    // handled are fetched again; match skips the paths it has already seen.
    json::Value list = {{"cmd", "alertlist"}, {"camera", "index"}, {"startdate", cursor - 1}};
    if (auto r = bi(ctx, list, [&](const json::Members& d) { return readAlerts(d, alerts); }); !r) return r;

    // Camera names are refreshed only after namesFor has passed. A failed camlist keeps the old
    // names and leaves named unchanged, so the next poll tries again.
    if (now() - named > namesFor) {
        std::map<std::string, std::string> fresh;
        json::Value cams = {{"cmd", "camlist"}};
        if (bi(ctx, cams, [&](const json::Members& d) { return readCameraNames(d, fresh); })) {
            names = std::move(fresh);
            named = now();
        }
    }

    std::vector<pushPush> pushes = match(std::move(alerts));
    // Pushes go out kBatch at a time. A send failure returns at once, after the results of earlier
    // batches were handled.
    for (std::size_t at = 0; at < pushes.size(); at += kBatch) {
        std::vector<pushPush> batch(pushes.begin() + static_cast<std::ptrdiff_t>(at),
                                    pushes.begin() + static_cast<std::ptrdiff_t>(std::min(pushes.size(), at + kBatch)));
        auto results = send(ctx, batch);
        if (!results) return Error::withContext("push server", results.error());
        handleResults(*results);
    }
    return {};
}

std::vector<pushPush> pusher::match(std::vector<biAlert> alerts) {
    // Without sorting, a newer alert handled first would raise since, and older alerts in the same
    // reply would then fail the t < since test. The sort is stable, so alerts with equal dates
    // keep the server's order.
    std::stable_sort(alerts.begin(), alerts.end(),
                     [](const biAlert& a, const biAlert& b) { return a.Date < b.Date; });
    std::lock_guard lock(mu);
    std::set<std::string> fresh;
    std::vector<pushPush> out;
    for (const auto& a : alerts) {
        // fresh collects every path in this reply and then replaces seen, so an alert is skipped
        // for as long as it appears in consecutive replies.
        fresh.insert(a.Path);
        if (seen.count(a.Path)) continue;
        std::int64_t t = alertTime(a.Date);
        // An alert older than the newest time already handled is dropped, even when its path is
        // new.
        if (t < since) continue;
        std::string title, body;  // made once per alert, when a phone wants it
        bool titled = false;
        for (const auto& p : st.Phones) {
            auto mode = p.Cameras.find(a.Camera);
            if (mode == p.Cameras.end() || mode->second == "off") continue;
            // Mode ai wants only alerts that have a memo and mode all wants every alert; every
            // other mode is skipped.
            if (mode->second == "ai" ? a.Memo.empty() : mode->second != "all") continue;
            // Throttles per phone token and camera. The first alert records its time. A later
            // alert less than kThrottle seconds after the last one sent is dropped and does not
            // move that time.
            auto [prev, first] = last.try_emplace(p.Token + "|" + a.Camera, t);
            if (!first) {
                if (t - prev->second < kThrottle) continue;
                prev->second = t;
            }
            if (!titled) {
                auto n = names.find(a.Camera);
                // The title is the camera's display name, or its id when it has no display name;
                // when the phone has a site name, it follows after a middle dot.
                title = n != names.end() && !n->second.empty() ? n->second : a.Camera;
                body = what(a.Memo) + " at " + clock12(t);
                titled = true;
            }
            pushPush n;
            n.Token = p.Token;
            n.Sandbox = p.Sandbox;
            n.Title = p.SiteName.empty() ? title : title + " \u00B7 " + p.SiteName;
            n.Body = body;
            n.Data = {{"site", p.Site}, {"camera", a.Camera}, {"alert", a.Path}, {"time", t}};
            n.Group = p.Site;
            out.push_back(std::move(n));
        }
        // since only moves forward, to the newest alert time handled.
        if (t > since) since = t;
    }
    seen = std::move(fresh);
    return out;
}

// Runs one command with the cached session, logging in first when there is none. A reply whose
// result is not success clears the session, and the command is tried once more with a fresh login;
// two refusals give an error naming the command. On success, data, when present, is reparsed as
// json::Members and passed to out.
Result<void> pusher::bi(std::stop_token ctx, json::Value command,
                        const std::function<Result<void>(const json::Members&)>& out) {
    std::string address = c.blueIrisAddr();
    if (address.empty()) return Error("Blue Iris wasn't found on this PC");
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string s;
        {
            std::lock_guard lock(mu);
            // The session is copied under mu, so the network calls below run without holding the
            // lock.
            s = session;
        }
        if (s.empty()) {
            auto l = login(ctx, address);
            if (!l) return l.error();
            s = *l;
        }
        command["session"] = s;
        auto reply = biPost(ctx, address, command);
        if (!reply) return reply.error();
        auto result = reply->find("result");
        if (result != reply->end() && result->is_string() && result->get_ref<const std::string&>() == "success") {
            auto data = reply->find("data");
            if (data == reply->end()) return {};
            auto members = json::parseMembers(json::write(*data));
            if (!members) return members.error();
            return out(*members);
        }
        std::lock_guard lock(mu);
        session.clear();
    }
    auto cmd = command.find("cmd");
    std::string name = cmd != command.end() && cmd->is_string() ? cmd->get<std::string>() : json::write(*cmd);
    return Error("Blue Iris said no to " + name);
}

Result<std::string> pusher::login(std::stop_token ctx, const std::string& address) {
    std::string saved;
    {
        std::lock_guard lock(mu);
        saved = st.Login;
    }
    if (saved.empty()) return Error("no Blue Iris login yet");
    // The stored login is decoded with dpapi. Its plain text is the user, a NUL byte, then the
    // password; with no NUL, the whole text is the user and the password is empty.
    auto plain = dpapi(saved, false);
    if (!plain) return Error::wrap("the saved login can't be read: " + plain.error().text(), plain.error());
    std::string user = *plain, password;
    if (auto z = user.find('\0'); z != std::string::npos) {
        password = user.substr(z + 1);
        user.resize(z);
    }
    // The first login call only returns a session id. The second proves the credentials with
    // loginDigest over the user, that session and the password.
    auto first = biPost(ctx, address, {{"cmd", "login"}});
    if (!first) return first.error();
    std::string s;
    if (auto it = first->find("session"); it != first->end() && it->is_string()) s = it->get<std::string>();
    json::Value step2 = {{"cmd", "login"}, {"session", s}, {"response", loginDigest(user, s, password)}};
    auto second = biPost(ctx, address, step2);
    if (!second) return second.error();
    auto result = second->find("result");
    if (result == second->end() || !result->is_string() || result->get_ref<const std::string&>() != "success")
        return Error("Blue Iris refused the saved login; open Notifications in the app again");
    std::lock_guard lock(mu);
    // Only a session the server accepted is cached for bi to reuse.
    session = s;
    return s;
}

}  // namespace sv
