/*
 * Tests the push state file from both ends: the exact JSON that encodeState writes, how leniently
 * decodeState reads, the RFC 3339 time text, and how a Connector's pusher loads and saves
 * push.json in its Dir. The slurp and spit helpers read and write whole files byte for byte.
 * Fixture gives each test its own temporary folder and captures the log. Saves run while holding
 * the pusher's mu. One test kills a saving child process again and again to check the file is
 * never left half written. The last test covers dpapi sealing, with the key file chosen by
 * setProtectKeyFile.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "connector/connector.h"
#include "fixtures/log_capture.h"
#include "fixtures/temp_dir.h"
#include "push/protect.h"
#include "push/pusher.h"

using namespace sv;
namespace fs = std::filesystem;
using sv::testing::LogCapture;
using sv::testing::tempDir;

namespace {

// A missing or unreadable file leaves the stream failed, so the iterator pair reads nothing and
// the result is an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent folders are made first so a file can be placed in a temporary folder that doesn't
// exist yet. Binary mode stops newline translation, so the bytes land exactly as given.
void spit(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// Each field is picked to test something: the name needs HTML escaping, the token mixes letter
// case for the byte-for-byte find check, and the time has a four-digit fraction.
PushPhone samplePhone() {
    PushPhone p;
    p.Token = "0123456789abcdef0123456789ABCDEF";
    p.Sandbox = true;
    p.Name = "Ann's <phone> & co";
    p.Site = "site-1";
    p.SiteName = "Home";
    p.User = "viewer";
    // The cameras are given with "b" first, but the encoded object lists "a" first, so keys come
    // out in sorted order.
    p.Cameras = {{"b", "all"}, {"a", "ai"}};
    p.Updated = *parseRFC3339("2026-12-16T01:02:03.1234Z");
    return p;
}

struct Fixture {
    fs::path dir = tempDir("push-state");
    LogCapture log;
    Connector c;
    Fixture() {
        c.Dir = dir.string();
        c.Logf = log.func();
    }
};

}  // namespace

TEST(PushStateFile, ExactLayout) {
    pushState st;
    st.Phones.push_back(samplePhone());
    st.Login = std::string("\x01\x02\xff", 3);
    const std::string want =
        "{\n"
        " \"phones\": [\n"
        "  {\n"
        "   \"token\": \"0123456789abcdef0123456789ABCDEF\",\n"
        "   \"sandbox\": true,\n"
        "   \"name\": \"Ann's \\u003cphone\\u003e \\u0026 co\",\n"
        "   \"site\": \"site-1\",\n"
        "   \"siteName\": \"Home\",\n"
        "   \"user\": \"viewer\",\n"
        "   \"cameras\": {\n"
        "    \"a\": \"ai\",\n"
        "    \"b\": \"all\"\n"
        "   },\n"
        "   \"updated\": \"2026-12-16T01:02:03.1234Z\"\n"
        "  }\n"
        " ],\n"
        " \"login\": \"AQL/\"\n"
        "}";
    EXPECT_EQ(encodeState(st), want);
    // Decoding the exact text must give back an equal state, and the escaped name must come back
    // with its plain characters.
    auto back = decodeState(want);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, st);
    EXPECT_EQ(back->Phones[0].Name, "Ann's <phone> & co");
}

TEST(PushStateFile, EmptyStatesAndOddPhones) {
    // An empty state writes only an empty phones array; an empty Login is left out altogether.
    EXPECT_EQ(encodeState({}), "{\n \"phones\": []\n}");
    PushPhone bare;  // empty cameras, zero time, invalid UTF-8 and a line separator in the name
    bare.Name = "a\xff\xe2\x80\xa8";
    pushState st;
    st.Phones.push_back(bare);
    std::string text = encodeState(st);
    EXPECT_NE(text.find("\"cameras\": {},"), std::string::npos) << text;
    EXPECT_NE(text.find("\"updated\": \"0001-01-01T00:00:00Z\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"name\": \"a\\ufffd\\u2028\""), std::string::npos) << text;
    auto back = decodeState(text);
    ASSERT_TRUE(back.ok());
    // Year one reads back as Time{}, so the zero time survives a round trip.
    EXPECT_EQ(back->Phones[0].Updated, Time{});
    // The replacement sticks: the decoded name holds the UTF-8 bytes of U+FFFD where the invalid
    // byte was.
    EXPECT_EQ(back->Phones[0].Name, "a\xef\xbf\xbd\xe2\x80\xa8");
}

TEST(PushStateFile, ReadingIsLenient) {
    // Names in any case, unknown members ignored, the later of repeats wins,
    // null and missing phones mean none.
    auto st = decodeState(R"({"Phones":[{"TOKEN":"aa","Token":"bb","extra":1,"CAMERAS":{"x":"all"},
        "updated":"2026-01-02T03:04:05+01:00"}],"LOGIN":"AQI=","login":"AQID"})");
    ASSERT_TRUE(st.ok()) << st.error().text();
    ASSERT_EQ(st->Phones.size(), 1u);
    // "TOKEN" and "Token" match the same member, and the later one, "bb", wins.
    EXPECT_EQ(st->Phones[0].Token, "bb");
    EXPECT_EQ(st->Phones[0].Cameras.at("x"), "all");
    // Both login members match regardless of case, and the later "login" wins over "LOGIN".
    EXPECT_EQ(st->Login, "\x01\x02\x03");
    // The +01:00 offset is kept as written, not turned into Z, while sec holds the UTC instant:
    // 03:04:05 at +01:00 counts as 02:04:05 UTC.
    EXPECT_EQ(formatRFC3339(st->Phones[0].Updated), "2026-01-02T03:04:05+01:00");
    EXPECT_EQ(st->Phones[0].Updated.sec, 1767319445);

    // A null phones member, an empty object and a bare JSON null all decode to an empty state
    // without error.
    for (const char* none : {R"({"phones":null})", "{}", "null"}) {
        auto e = decodeState(none);
        ASSERT_TRUE(e.ok()) << none;
        EXPECT_TRUE(e->Phones.empty());
        EXPECT_TRUE(e->Login.empty());
    }
}

TEST(PushStateFile, WrongShapesFail) {
    // Each bad case breaks a different rule: empty text, cut-off JSON, phones given as an object,
    // a string where a bool belongs, a number as a camera value, month 13, a number as the time,
    // login text that isn't base64, and an array at the top level.
    for (const char* bad : {"", "{\"phones\":[{\"token\":\"a\"}", R"({"phones":{}})", R"({"phones":[{"sandbox":"yes"}]})",
                            R"({"phones":[{"cameras":{"a":1}}]})", R"({"phones":[{"updated":"2026-13-01T00:00:00Z"}]})",
                            R"({"phones":[{"updated":12}]})", R"({"login":"***"})", "[]"})
        EXPECT_FALSE(decodeState(bad).ok()) << bad;
}

TEST(RFC3339, FormatsAndParses) {
    struct Case {
        const char* text;
        std::int64_t sec;
        std::int32_t nsec;
        const char* back;  // how it is written again
    };
    // A fraction longer than nine digits is cut to nine, not rounded. Trailing zeros are dropped
    // when writing, so .100000000 is written .1. Half a second before the epoch is sec -1 plus
    // nsec 500000000, so nsec never goes negative. Year one maps to sec -62135596800, the value of
    // Time{}.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0, 0, "1970-01-01T00:00:00Z"},
        {"2026-12-16T01:02:03.100000000Z", 1797382923, 100000000, "2026-12-16T01:02:03.1Z"},
        {"2026-12-16T01:02:03.123456789123Z", 1797382923, 123456789, "2026-12-16T01:02:03.123456789Z"},
        {"1969-12-31T23:59:59.5Z", -1, 500000000, "1969-12-31T23:59:59.5Z"},
        {"2024-02-29T12:00:00-05:30", 1709227800, 0, "2024-02-29T12:00:00-05:30"},
        {"0001-01-01T00:00:00Z", -62135596800, 0, "0001-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        auto t = parseRFC3339(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->sec, c.sec) << c.text;
        EXPECT_EQ(t->nsec, c.nsec) << c.text;
        EXPECT_EQ(formatRFC3339(*t), c.back);
    }
    // These are refused: a space instead of T, no zone, Feb 29 in a year that isn't a leap year,
    // hour 24, a one-digit offset hour, and a dot with no digits after it.
    for (const char* bad : {"2026-12-16 01:02:03Z", "2026-12-16T01:02:03", "2023-02-29T00:00:00Z",
                            "2026-12-16T24:00:00Z", "2026-12-16T01:02:03+1:00", "2026-12-16T01:02:03.Z", "x"})
        EXPECT_FALSE(parseRFC3339(bad)) << bad;
    // 1797382923 seconds plus one nanosecond: all nine fraction digits are written because the
    // last one isn't zero.
    auto now = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1797382923000000001LL));
    EXPECT_EQ(formatRFC3339(Time::utc(now)), "2026-12-16T01:02:03.000000001Z");
}

TEST(PushStateStore, MissingFileIsSilentUnreadableIsLoggedOnce) {
    Fixture f;
    // With no push.json at all, the state is empty and nothing is logged.
    EXPECT_TRUE(f.c.pusher().st.Phones.empty());
    EXPECT_TRUE(f.log.lines().empty());

    // Each broken content gets its own Fixture, so the file is written before that connector's
    // pusher() is first called. An empty file and a cut-off one each log exactly one "unreadable:
    // invalid JSON" line and leave the state empty.
    for (const std::string& broken : {std::string(""), std::string("{\"phones\": [{\"token\"")}) {
        Fixture g;
        spit(g.dir / "push.json", broken);
        auto& p = g.c.pusher();
        EXPECT_TRUE(p.st.Phones.empty());
        auto lines = g.log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("push: " + (g.dir / "push.json").string() + " unreadable: invalid JSON: ", 0), 0u)
            << lines[0];
    }
}

TEST(PushStateStore, SaveThenLoadInAnotherConnector) {
    Fixture f;
    fs::create_directories(f.dir);
    auto& p = f.c.pusher();
    {
        // save is called holding mu, as every caller in these tests does.
        std::lock_guard lock(p.mu);
        p.st.Phones.push_back(samplePhone());
        p.st.Login = "sealed";
        p.save();
    }
    // The file holds exactly encodeState's text, and the temporary push.json.tmp that save writes
    // through must be gone after a save that worked.
    EXPECT_EQ(slurp(f.dir / "push.json"), encodeState(p.st));
    EXPECT_FALSE(fs::exists(f.dir / "push.json.tmp"));
#ifndef _WIN32
    // On POSIX the file is readable and writable by its owner only (0600).
    EXPECT_EQ(fs::status(f.dir / "push.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
    // A second Connector on the same Dir reads back an equal state.
    Connector again;
    again.Dir = f.dir.string();
    EXPECT_EQ(again.pusher().st, p.st);
    // find returns the phone's index, or -1 for an empty token or one that differs only in letter
    // case.
    EXPECT_EQ(again.pusher().find(samplePhone().Token), 0);
    EXPECT_EQ(again.pusher().find(""), -1);
    EXPECT_EQ(again.pusher().find("0123456789ABCDEF0123456789ABCDEF"), -1);  // byte for byte
}

TEST(PushStateStore, FailedSavesKeepTheOldFile) {
    Fixture f;
    fs::create_directories(f.dir);
    auto& p = f.c.pusher();
    std::lock_guard lock(p.mu);
    p.st.Phones.push_back(samplePhone());
    p.save();
    const std::string before = slurp(f.dir / "push.json");

    // The temporary file can't be made: a folder stands in its place.
    fs::create_directory(f.dir / "push.json.tmp");
    // The folder x inside keeps push.json.tmp from being an empty folder.
    fs::create_directory(f.dir / "push.json.tmp" / "x");
    p.st.Phones.clear();
    p.save();
    EXPECT_EQ(slurp(f.dir / "push.json"), before);
    auto lines = f.log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The one log line starts with "push: save: open" followed by the temporary file's path, and
    // the earlier push.json stays untouched.
    EXPECT_EQ(lines[0].rfind("push: save: open " + (f.dir / "push.json.tmp").string() + ": ", 0), 0u) << lines[0];
    EXPECT_TRUE(p.st.Phones.empty());  // memory keeps the change
}

#ifndef _WIN32
// A process killed at any point of a run of saves leaves a push.json that
// reads as one of the states it saved. The saver reports its first save
// through a pipe, so that every kill lands among saves, at a point that
// moves from round to round.
TEST(PushStateStore, KilledDuringSavesLeavesAWholeFile) {
    fs::path dir = tempDir("push-kill");
    fs::create_directories(dir);
    // b is much larger than a (50 phones with 500-byte names and a 300-byte login), so its saves
    // take longer and kills land inside a write more often.
    pushState a, b;
    a.Phones.push_back(samplePhone());
    for (int i = 0; i < 50; ++i) {
        PushPhone p = samplePhone();
        p.Token = std::string(40, 'a') + std::to_string(i);
        p.Name = std::string(500, 'n');
        b.Phones.push_back(p);
    }
    b.Login = std::string(300, 'L');
    for (int round = 0; round < 100; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop; only the parent's SIGKILL ends it.
        if (child == 0) {
            close(ready[0]);
            Connector c;
            c.Dir = dir.string();
            auto& p = c.pusher();
            for (int i = 0;; ++i) {
                std::lock_guard lock(p.mu);
                // Even rounds of i save b, so the first save written is b.
                p.st = i % 2 ? a : b;
                p.save();
                if (i == 0) {
                    (void)!write(ready[1], "x", 1);
                    close(ready[1]);
                }
            }
        }
        close(ready[1]);
        pollfd first{ready[0], POLLIN, 0};
        char x;
        // Waits up to 10 s for the signal byte.
        bool saved = poll(&first, 1, 10000) == 1 && read(ready[0], &x, 1) == 1;
        close(ready[0]);
        // The child is killed and reaped before the assert, so a failed round leaves no process
        // looping behind.
        if (!saved) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        ASSERT_TRUE(saved) << "round " << round << ": no first save within 10 s";
        // The delay moves from round to round within 0 to 2999 microseconds: round 30 waits 2910,
        // round 31 waits 3007 mod 3000 = 7.
        usleep(static_cast<useconds_t>(round * 97 % 3000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Checks the child died from the kill and didn't exit some other way.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;
        auto st = decodeState(slurp(dir / "push.json"));
        ASSERT_TRUE(st.ok()) << "round " << round << ": " << st.error().text();
        // Whatever moment the kill hit, the file must decode and equal one of the two saved
        // states.
        EXPECT_TRUE(*st == a || *st == b) << "round " << round;
    }
}
#endif

TEST(Protect, SealsAndOpensOnlyItsOwnBytes) {
    fs::path dir = tempDir("protect");
    setProtectKeyFile((dir / "protect.key").string());
    // Empty input is refused both for sealing and for opening, with the same message.
    for (bool protect : {true, false}) {
        auto r = dpapi("", protect);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), "nothing to protect");
    }
    // The login holds a NUL and a 0xff byte, so dpapi must handle any bytes, not just text.
    const std::string login = std::string("admin") + '\0' + "p:ss\xff";
    auto sealed = dpapi(login, true);
    ASSERT_TRUE(sealed.ok()) << sealed.error().text();
    // The sealed bytes must not contain the password in plain form.
    EXPECT_EQ(sealed->find("p:ss"), std::string::npos);
    EXPECT_NE(*sealed, *dpapi(login, true));  // a fresh nonce each time
    auto opened = dpapi(*sealed, false);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    EXPECT_EQ(*opened, login);
#ifndef _WIN32
    // The key file made by the first seal is owner-only on POSIX.
    EXPECT_EQ(fs::status(dir / "protect.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif

    // Damaged, cut or foreign bytes don't open.
    std::string flipped = *sealed;
    flipped[flipped.size() / 2] ^= 1;
    // A single flipped bit, a missing last byte, plain text, and unsealed bytes all fail to open.
    for (const std::string& bad : {flipped, sealed->substr(0, sealed->size() - 1), std::string("plain text"), login})
        EXPECT_FALSE(dpapi(bad, false).ok());
    // Nor do bytes sealed under another key.
    setProtectKeyFile((tempDir("protect-other") / "protect.key").string());
    EXPECT_FALSE(dpapi(*sealed, false).ok());
    // Switching back to the first key file opens the bytes again, so each open uses the most
    // recently set key file.
    setProtectKeyFile((dir / "protect.key").string());
    EXPECT_TRUE(dpapi(*sealed, false).ok());
}
