/*
 * Tests the log line format: a local date and time prefix and exactly one closing line feed. Also
 * checks that lines written to stderr from many threads at once come out whole.
 */
#include "log/log.h"
#include "fixtures/requests.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <thread>
#include <vector>

namespace sv {
namespace {

TEST(LogLine, LocalDateTimePrefixAndOneLineFeed) {
    // The extra 999 ms do not appear, because the prefix shows whole seconds.
    const auto when = sv::testing::localTimePoint(2026, 3, 5, 7, 8, 9) + std::chrono::milliseconds(999);
    EXPECT_EQ(formatLogLine(when, "hello"), "2026/03/05 07:08:09 hello\n");
    // A message that already ends in a newline does not get a second one, while an inner newline
    // is kept as it is.
    EXPECT_EQ(formatLogLine(when, "hello\n"), "2026/03/05 07:08:09 hello\n");
    EXPECT_EQ(formatLogLine(when, ""), "2026/03/05 07:08:09 \n");
    EXPECT_EQ(formatLogLine(when, "a\nb"), "2026/03/05 07:08:09 a\nb\n");
    EXPECT_EQ(formatLogLine(sv::testing::localTimePoint(2026, 12, 15, 21, 57, 43), "x"), "2026/12/15 21:57:43 x\n");
}

TEST(LogLine, StderrLinesStayWholeUnderConcurrency) {
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    // Eight threads each write 50 lines of 200 x's, 400 lines in all; any interleaving would break
    // a line's regex match or the count.
    const std::string body(200, 'x');
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) logToStderr("t" + std::to_string(t) + " " + body);
        });
    for (auto& th : threads) th.join();
    const std::string out = ::testing::internal::GetCapturedStderr();

    const std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d t\d x{200})");
    std::size_t lines = 0, pos = 0;
    while (pos < out.size()) {
        const std::size_t nl = out.find('\n', pos);
        // A last line without its newline fails here.
        ASSERT_NE(nl, std::string::npos);
        const std::string l = out.substr(pos, nl - pos);
        ASSERT_TRUE(std::regex_match(l, line)) << l;
        ++lines;
        pos = nl + 1;
    }
    EXPECT_EQ(lines, 400u);
}

}  // namespace
}  // namespace sv
