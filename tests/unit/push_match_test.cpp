/*
 * Unit tests for how the pusher turns Blue Iris–style alerts into phone notifications, and for the
 * two text helpers it uses. Each PushMatch test builds a Matcher. The Matcher gives a fresh
 * Connector a temporary directory, puts the phone list into the pusher's state and sets the cursor
 * `since` to T0; calling it passes a batch of alerts to `match` and returns the notifications
 * built. `since`, `seen` and `last` stay on the pusher between calls on one Matcher. This lets
 * tests that call it repeatedly check cursor movement, duplicate dropping and the per-phone,
 * per-camera throttle across polls. `what` and `clock12` are tested directly because every
 * notification body is built from them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "connector/connector.h"
#include "fixtures/temp_dir.h"
#include "push/pusher.h"

using namespace sv;

namespace {

constexpr std::int64_t T0 = 1797382800;  // the cursor in these tests

// Every token is 32 'a' characters followed by the tail, so phones differ only by the tail; the
// name and the site id come from the tail too. `cams` maps a camera name to its mode.
PushPhone phone(const std::string& tokenTail, std::map<std::string, std::string> cams,
                const std::string& siteName = "") {
    PushPhone p;
    p.Token = std::string(32, 'a') + tokenTail;
    p.Name = "phone " + tokenTail;
    p.Site = "site-" + tokenTail;
    p.SiteName = siteName;
    p.Cameras = std::move(cams);
    return p;
}

// The date is a double so tests can pass fractional seconds; for example T0 + 5.7 shows up in
// NotificationFields as T0 + 5 in both the body time and the data.
biAlert alert(const std::string& cam, const std::string& path, double date, const std::string& memo = "") {
    return {cam, path, memo, date};
}

struct Matcher {
    Connector c;
    sv::pusher* p;
    // The cursor is set only after the phones are installed and before any call. Alerts dated
    // before it are the ones `match` ignores.
    explicit Matcher(std::vector<PushPhone> phones) {
        c.Dir = sv::testing::tempDir("push-match").string();
        p = &c.pusher();
        p->st.Phones = std::move(phones);
        p->since = T0;
    }
    std::vector<pushPush> operator()(std::vector<biAlert> alerts) { return p->match(std::move(alerts)); }
};

std::vector<std::string> bodies(const std::vector<pushPush>& v) {
    std::vector<std::string> out;
    for (const auto& n : v) out.push_back(n.Body);
    return out;
}

}  // namespace

// The table defines the memo rules. Each comma-separated label is cut at its first colon, trimmed
// and given a capital first letter, and labels are joined with ", ". Empty labels and the exact
// lowercase "nothing found" are dropped, and an empty result becomes "Motion". Memos without a
// label part, such as "100", pass through unchanged. Capitalising reaches "é" but leaves invalid
// UTF-8 and CJK text as they are.
TEST(PushWhat, AlertTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "Motion"},
        {"person:87%,car:65%", "Person, car"},
        {" dog :55%,car:70%", "Dog, car"},
        {"nothing found", "Motion"},
        {"Nothing found", "Nothing found"},
        {"person:90%,nothing found", "Person"},
        {",, :50%,", "Motion"},
        {"100", "100"},
        {"-1", "-1"},
        {"car", "Car"},
        {"élan:1", "Élan"},
        {"\xffx", "\xffx"},
        {"日本", "日本"},
        {"a:b:c", "A"},
    };
    for (const auto& [memo, want] : cases) EXPECT_EQ(what(memo), want) << "memo " << memo;
}

// `clock12` formats in local time, so TZ is pinned to a fixed five-hours-behind zone with no
// daylight rule. `tzset` makes the C library reread it, and the old value is restored afterwards
// so later tests keep their zone; EXPECT failures don't return early, so the restore always runs.
TEST(PushClock, TwelveHourLocalTime) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "EST5", 1);
    tzset();
    // 2026-12-16 00:05, 12:00, 13:07 and 23:59 in UTC-5.
    const std::pair<std::int64_t, const char*> cases[] = {
        {1797397500, "12:05 AM"}, {1797440400, "12:00 PM"}, {1797444420, "1:07 PM"}, {1797483540, "11:59 PM"},
        {1797429900, "9:05 AM"}};
    for (const auto& [t, want] : cases) EXPECT_EQ(clock12(t), want) << t;
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

// Per the cases, "ai" pushes only when the memo is non-empty, even "nothing found", whose text
// becomes "Motion". "all" pushes every alert. "off", a camera missing from the map, and modes in
// another letter case push nothing.
TEST(PushMatch, ModesAndMemos) {
    struct Case {
        std::string mode;  // "" : camera not in the map
        std::string memo;
        bool pushed;
        std::string text;
    };
    const Case cases[] = {
        {"ai", "", false, ""},
        {"ai", "person:90%", true, "Person"},
        {"ai", "nothing found", true, "Motion"},
        {"all", "", true, "Motion"},
        {"all", " dog :55%,car:70%", true, "Dog, car"},
        {"off", "person:90%", false, ""},
        {"", "person:90%", false, ""},
        {"AI", "person:90%", false, ""},  // what the loader took from a file
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> cams;
        if (!c.mode.empty()) cams["Front"] = c.mode;
        Matcher m({phone("1", cams)});
        auto got = m({alert("Front", "@1.bvr", T0 + 10, c.memo)});
        SCOPED_TRACE(c.mode + " / " + c.memo);
        ASSERT_EQ(got.size(), c.pushed ? 1u : 0u);
        if (c.pushed) EXPECT_EQ(got[0].Body, c.text + " at " + clock12(T0 + 10));
        EXPECT_EQ(m.p->since, T0 + 10);  // the cursor moves whether or not anyone got it
    }
}

// Phone 1 watches only "front" and phone 2 watches both cameras, so two alerts give three
// notifications. A title is the display name, then a middle dot and the site name when the phone
// has one. An empty display name falls back to the camera name. `since` becomes the truncated T0 +
// 120 from T0 + 120.9.
TEST(PushMatch, NotificationFields) {
    Matcher m({phone("1", {{"front", "all"}}, "Home"), phone("2", {{"front", "all"}, {"yard", "all"}})});
    m.p->names = {{"front", "Front Door"}, {"yard", ""}};
    auto got = m({alert("yard", "@2.bvr", T0 + 120.9), alert("front", "@1.bvr", T0 + 5.7, "person:80%")});
    ASSERT_EQ(got.size(), 3u);
    // Oldest alert first; within one alert, phones in list order.
    EXPECT_EQ(got[0].Token, m.p->st.Phones[0].Token);
    EXPECT_EQ(got[0].Title, "Front Door \u00B7 Home");
    EXPECT_EQ(got[0].Body, "Person at " + clock12(T0 + 5));
    EXPECT_EQ(got[0].Group, "site-1");
    EXPECT_EQ(json::write(got[0].Data),
              R"({"alert":"@1.bvr","camera":"front","site":"site-1","time":)" + std::to_string(T0 + 5) + "}");
    EXPECT_EQ(got[1].Title, "Front Door");  // no site name
    EXPECT_EQ(got[1].Group, "site-2");
    EXPECT_EQ(got[2].Title, "yard");  // empty display name: the camera's name
    EXPECT_EQ(got[2].Data["time"], T0 + 120);
    EXPECT_EQ(m.p->since, T0 + 120);
}

// The first call moves the cursor to T0 + 100 and skips "@old". In the second call, "@1" is
// dropped because its path is in `seen`, even though its date equals the cursor.
TEST(PushMatch, DuplicatesAndCursor) {
    Matcher m({phone("1", {{"cam", "all"}})});
    auto first = m({alert("cam", "@1", T0 + 100), alert("cam", "@old", T0 - 1)});
    EXPECT_EQ(first.size(), 1u);  // the alert from before the cursor never goes out
    // The next poll returns the same alert again, and a new one.
    auto second = m({alert("cam", "@1", T0 + 100), alert("cam", "@2", T0 + 200)});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].Data["alert"], "@2");
    EXPECT_EQ(m.p->seen, (std::set<std::string>{"@1", "@2"}));
    EXPECT_EQ(m.p->since, T0 + 200);
    // T0 + 150 is after the first poll's cursor but before the current T0 + 200, so the alert is
    // dropped.
    EXPECT_TRUE(m({alert("cam", "@older", T0 + 150)}).empty());
}

// A second alert for the same phone and camera is dropped if it comes less than 60 s after the
// last pushed one. A gap of exactly 60 is allowed, and 59.99 is still under the limit. Camera "b"
// on phone 1 and camera "a" on phone 2 each have their own timers, so each gets its own first
// push.
TEST(PushMatch, ThrottlePerPhoneAndCamera) {
    struct Case {
        double gap;
        std::size_t pushes;
    };
    for (const auto& c : {Case{59, 1}, Case{59.99, 1}, Case{60, 2}, Case{61, 2}}) {
        Matcher m({phone("1", {{"a", "all"}, {"b", "all"}}), phone("2", {{"a", "all"}})});
        auto got = m({alert("a", "@1", T0 + 10), alert("a", "@2", T0 + 10 + c.gap), alert("b", "@3", T0 + 11)});
        std::size_t phone1a = 0, phone2a = 0, phone1b = 0;
        for (const auto& n : got) {
            bool one = n.Token == m.p->st.Phones[0].Token;
            if (n.Data["camera"] == "a") (one ? phone1a : phone2a)++;
            else if (one) phone1b++;
        }
        EXPECT_EQ(phone1a, c.pushes) << "gap " << c.gap;
        EXPECT_EQ(phone2a, c.pushes) << "gap " << c.gap;
        EXPECT_EQ(phone1b, 1u) << "gap " << c.gap;
    }
    // Dropped, not delayed; and a later alert than the remembered one by less
    // than 60 s in a later poll is dropped too.
    Matcher m({phone("1", {{"a", "all"}})});
    EXPECT_EQ(m({alert("a", "@1", T0 + 10)}).size(), 1u);
    EXPECT_EQ(m({alert("a", "@2", T0 + 40)}).size(), 0u);
    EXPECT_EQ(m({alert("a", "@3", T0 + 70)}).size(), 1u);
    // `last` is keyed by token, "|" and camera name, and holds the seconds of the last pushed
    // alert. "@2" was dropped and did not update it, so "@3" at T0 + 70 is exactly 60 s after T0 +
    // 10 and passes.
    EXPECT_EQ(m.p->last.at(m.p->st.Phones[0].Token + "|a"), T0 + 70);
}

// Alerts arrive unsorted, and the results must come out ordered by date.
TEST(PushMatch, OrderOfEqualAndUnsortedDates) {
    Matcher m({phone("1", {{"a", "all"}, {"b", "all"}, {"c", "all"}})});
    auto got = m({alert("c", "@3", T0 + 30), alert("a", "@1", T0 + 10), alert("b", "@2", T0 + 20)});
    EXPECT_EQ(bodies(got).size(), 3u);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].Data["camera"], "a");
    EXPECT_EQ(got[1].Data["camera"], "b");
    EXPECT_EQ(got[2].Data["camera"], "c");
}
