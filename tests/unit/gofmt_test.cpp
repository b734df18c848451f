#include "util/gofmt.h"

#include <gtest/gtest.h>

#include <climits>

namespace sv::gofmt {
namespace {

using namespace std::chrono_literals;

TEST(GoQuote, MatchesStrconvQuote) {
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"abc", R"("abc")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"'", R"("'")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
        // Soft hyphen, no-break space and NEL are not printable in Go.
        {"\u00ad\u00a0\u0085", R"("\u00ad\u00a0\u0085")"},
        {"é😀🟠", "\"é😀🟠\""},
        {"\u2028\u3000\ufeff", R"("\u2028\u3000\ufeff")"},
        // Unassigned in the BMP, a tag character and the last code point.
        {"\u0378\U000e0001\U0010ffff", R"("\u0378\U000e0001\U0010ffff")"},
        // Invalid UTF-8: each bad byte on its own.
        {"\xff", R"("\xff")"},
        {"a\xe2\x82", R"("a\xe2\x82")"},
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},   // a surrogate
        {"\xc0\x80", R"("\xc0\x80")"},           // overlong
        {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
        {"\xe2\x82x\xac", R"("\xe2\x82x\xac")"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.want;
}

TEST(GoIsPrint, TableEdges) {
    EXPECT_TRUE(isPrint(U' '));
    EXPECT_FALSE(isPrint(U'\t'));
    EXPECT_FALSE(isPrint(0xAD));
    EXPECT_TRUE(isPrint(0xA1));
    EXPECT_FALSE(isPrint(0xA0));
    EXPECT_TRUE(isPrint(0x0377));
    EXPECT_FALSE(isPrint(0x0378));   // a hole inside a printable range
    EXPECT_FALSE(isPrint(0xD800));   // surrogate
    EXPECT_TRUE(isPrint(0x1F600));
    EXPECT_TRUE(isPrint(0x20000));   // CJK extension B
    EXPECT_FALSE(isPrint(0xE0001));
    EXPECT_FALSE(isPrint(0x110000));
}

TEST(GoDuration, MatchesDurationString) {
    struct Case {
        std::int64_t ns;
        const char* want;
    };
    const Case cases[] = {
        {0, "0s"},
        {1, "1ns"},
        {-1, "-1ns"},
        {999, "999ns"},
        {1000, "1µs"},
        {1500, "1.5µs"},
        {1'000'000, "1ms"},
        {500'000'000, "500ms"},
        {1'000'000'000, "1s"},
        {1'500'000'000, "1.5s"},
        {1'234'567'000, "1.234567s"},
        {90'000'000'000, "1m30s"},
        {7'200'000'000'000, "2h0m0s"},
        {-3'000'000'000, "-3s"},
        {360'000'000'000'001, "100h0m0.000000001s"},
        {LLONG_MAX, "2562047h47m16.854775807s"},
        {LLONG_MIN, "-2562047h47m16.854775808s"},
    };
    for (const auto& c : cases) EXPECT_EQ(duration(std::chrono::nanoseconds(c.ns)), c.want) << c.ns;
    EXPECT_EQ(duration(std::chrono::minutes(1) + 30s), "1m30s");
}

TEST(GoValue, ListsAndMaps) {
    EXPECT_EQ(list(std::vector<int>{81, 80}), "[81 80]");
    EXPECT_EQ(list({}), "[]");
    EXPECT_EQ(list({1}), "[1]");
    EXPECT_EQ(list(std::vector<std::string>{"a", "b"}), "[a b]");
    EXPECT_EQ(list(std::vector<std::string>{"", "x y"}), "[ x y]");
    EXPECT_EQ(list(std::vector<std::int64_t>{-1}), "[-1]");
    // Names in byte order: capitals before small letters.
    EXPECT_EQ(map(std::map<std::string, std::int64_t>{{"b", 2}, {"a", 1}, {"B", 3}}), "map[B:3 a:1 b:2]");
    EXPECT_EQ(map({}), "map[]");
    EXPECT_EQ(map({{"x", -5}}), "map[x:-5]");
    // Bytes above 0x7f sort after ASCII, as in Go.
    EXPECT_EQ(map(std::map<std::string, int>{{"é", 1}, {"z", 2}}), "map[z:2 é:1]");
}

}  // namespace
}  // namespace sv::gofmt
