// The Blue Iris restart route and its timing.
#include <gtest/gtest.h>

#include <deque>

#include "admin/service_wait.h"
#include "admin_write/clocks.h"
#include "admin_write/write_routes.h"
#include "admin_write_fake.h"
#include "fixtures/log_capture.h"

namespace sv {
namespace {

using namespace std::chrono;
using testing::FakeWindows;
using testing::serveWrite;

// Swaps the shared steady clock for a queue of planned readings, so each test fixes the elapsed
// times the route sees; TearDown must put the saved clock back or later tests in the same process
// would keep reading this queue.
class RestartRoute : public ::testing::Test {
protected:
    void SetUp() override {
        c.Logf = log.func();
        c.Slots = win.slots();
        saved = writeClocks().steady;
        // Each reading takes the next of the planned times.
        writeClocks().steady = [this] {
            // The front is popped only while more than one time remains, so readings past the plan
            // all return the last time instead of touching an empty deque.
            auto t = steady_clock::time_point(ticks.front());
            if (ticks.size() > 1) ticks.pop_front();
            return t;
        };
    }
    void TearDown() override { writeClocks().steady = saved; }

    testing::LogCapture log;
    FakeWindows win;
    Connector c;
    // Starts with one zero so a reading taken before a test plans its own times still has a value.
    std::deque<nanoseconds> ticks{nanoseconds(0)};
    std::function<steady_clock::time_point()> saved;
};

// The route reads the clock three times: at the start, for the log line and for the reply. The log
// rounds to the nearest second while the reply's seconds truncate, so 12600 ms logs 13s but
// answers 12, and 500 ms logs 1s but answers 0.
TEST_F(RestartRoute, LogsRoundedAnswersTruncated) {
    struct Case {
        milliseconds logged;    // elapsed when the log line is made
        milliseconds answered;  // elapsed when the reply is made
        const char* logText;
        const char* seconds;
    };
    const Case cases[] = {
        {milliseconds(12600), milliseconds(12600), "Blue Iris restarted in 13s", "12"},
        {milliseconds(499), milliseconds(499), "Blue Iris restarted in 0s", "0"},
        {milliseconds(500), milliseconds(500), "Blue Iris restarted in 1s", "0"},
        {milliseconds(90500), milliseconds(90999), "Blue Iris restarted in 1m31s", "90"},
        {milliseconds(3600000 + 5400), milliseconds(3600000 + 5400), "Blue Iris restarted in 1h0m5s", "3605"},
        // The reply measures again.
        {milliseconds(12400), milliseconds(13100), "Blue Iris restarted in 12s", "13"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.logText);
        const nanoseconds base = seconds(1000);  // any start will do
        // Only differences from the first reading matter; in the last case the 12400 ms reading
        // logs 12s while the later 13100 ms reading answers 13, showing the reply takes its own
        // reading.
        ticks = {base, base + tc.logged, base + tc.answered};
        auto w = serveWrite(c, "POST", "/sorvane/v1/blueiris/restart");
        ASSERT_EQ(w.status, 200) << w.body;
        EXPECT_EQ(w.body, std::string("{\n \"restarted\": true,\n \"seconds\": ") + tc.seconds + "\n}\n");
        EXPECT_EQ(log.lines().back(), tc.logText);
    }
    // Each case reaches the fake with exactly one restart call.
    EXPECT_EQ(win.calls.size(), std::size(cases));
}

// Refused methods get 405 without calling restart; a restart error becomes a 500 carrying its text
// and writes no log line; an empty restartBlueIris slot gives 501, but only after the method
// check.
TEST_F(RestartRoute, RefusalsAndFailures) {
    for (const char* method : {"GET", "PUT", "DELETE"}) {
        auto w = serveWrite(c, method, "/sorvane/v1/blueiris/restart");
        EXPECT_EQ(w.status, 405);
        EXPECT_EQ(w.body, "POST only\n");
    }
    EXPECT_TRUE(win.calls.empty());

    win.restartErr = Error("Blue Iris didn't reach state 4 within 1m30s");
    c.Slots = win.slots();
    auto w = serveWrite(c, "POST", "/sorvane/v1/blueiris/restart");
    EXPECT_EQ(w.status, 500);
    EXPECT_EQ(w.body, "Blue Iris didn't reach state 4 within 1m30s\n");
    EXPECT_TRUE(log.lines().empty());

    c.Slots.restartBlueIris = nullptr;
    w = serveWrite(c, "POST", "/sorvane/v1/blueiris/restart");
    EXPECT_EQ(w.status, 501);
    EXPECT_EQ(w.body, "only on Windows\n");
    // The method is checked first.
    EXPECT_EQ(serveWrite(c, "GET", "/sorvane/v1/blueiris/restart").status, 405);
}

// Halves round away from zero in both directions: 1500 ms gives 2 s and -500 ms gives -1 s, while
// -499 ms gives 0.
TEST(RoundToSecond, HalvesAwayFromZero) {
    const std::pair<milliseconds, seconds> cases[] = {
        {milliseconds(0), seconds(0)},       {milliseconds(499), seconds(0)},    {milliseconds(500), seconds(1)},
        {milliseconds(1499), seconds(1)},    {milliseconds(1500), seconds(2)},   {milliseconds(-499), seconds(0)},
        {milliseconds(-500), seconds(-1)},   {milliseconds(-1501), seconds(-2)}, {milliseconds(12600), seconds(13)},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(roundToSecond(in), want) << in.count() << "ms";
}

// The restart's two waits, on a clock that each sleep and query moves.
TEST(ServiceWait, PollsOnceASecondUntilTheStateOrTheLimit) {
    struct Case {
        const char* what;
        std::vector<std::optional<unsigned long>> states;  // answers in turn; the last repeats
        seconds queryTakes;
        bool reached;
        int queries;
        seconds elapsed;
    };
    // An empty optional is a failed query; the wait keeps polling after it just as after any other
    // state.
    const std::optional<unsigned long> failed;
    // The clock moves only by the one-second sleeps and each query's cost. For slow queries: query
    // 1 ends at 40 s, sleep to 41, query 2 ends at 81, sleep to 82, query 3 ends at 122, sleep to
    // 123, past the 90 s limit, so three queries and 123 s.
    const Case cases[] = {
        {"at once", {1}, seconds(0), true, 1, seconds(0)},
        {"after failed queries and other states", {failed, 3, failed, 3, 1}, seconds(0), true, 5, seconds(4)},
        {"never", {3}, seconds(0), false, 90, seconds(90)},
        {"queries never answer", {failed}, seconds(0), false, 90, seconds(90)},
        // A slow service manager does not stretch the limit.
        {"slow queries", {3}, seconds(40), false, 3, seconds(123)},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        steady_clock::time_point t{};
        // Reading and sleeping both use t, so the 90-second limit passes without any real waiting.
        ServiceWaitClock clock{[&] { return t; }, [&](milliseconds d) { t += d; }};
        int queries = 0;
        auto state = [&]() -> std::optional<unsigned long> {
            t += tc.queryTakes;
            // The index stops at the last answer, so a one-element list gives the same answer
            // every time.
            auto i = std::min<std::size_t>(static_cast<std::size_t>(queries++), tc.states.size() - 1);
            return tc.states[i];
        };
        auto r = waitForState(state, 1, kServiceWaitLimit, clock);
        EXPECT_EQ(r.ok(), tc.reached);
        if (!tc.reached) {
            EXPECT_EQ(r.error().text(), "Blue Iris didn't reach state 1 within 1m30s");
            EXPECT_TRUE(r.error().is(ErrorKind::Timeout));
        }
        EXPECT_EQ(queries, tc.queries);
        EXPECT_EQ(t.time_since_epoch(), tc.elapsed);
    }
    steady_clock::time_point t{};
    ServiceWaitClock clock{[&] { return t; }, [&](milliseconds d) { t += d; }};
    // The message names the wanted state, 4, not the last one seen, which is always 1 here.
    EXPECT_EQ(waitForState([] { return std::optional<unsigned long>(1); }, 4, kServiceWaitLimit, clock).error().text(),
              "Blue Iris didn't reach state 4 within 1m30s");
}

}  // namespace
}  // namespace sv
