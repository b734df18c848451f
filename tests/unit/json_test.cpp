/*
 * Tests for the JSON writer and reader. The writer is checked on escaping (HTML-sensitive
 * characters, control bytes, line and paragraph separators, invalid UTF-8), on the shortest form
 * of numbers, on sorted map keys versus insertion-ordered records, and on indented output. The
 * reader is checked on requiring one whole value, on replacing invalid UTF-8 and lone surrogates,
 * on repeated keys, and on binding fields through Record.
 */
#include <gtest/gtest.h>

#include "json/json.h"

using namespace sv;

TEST(JsonWrite, EscapesLikeThePeersExpect) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
        {"line\nfeed\ttab\"q\\", R"("line\nfeed\ttab\"q\\")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
        {"bad\xff\xfe end", R"("bad\ufffd\ufffd end")"},
        {"cut \xE2\x82", R"("cut \ufffd\ufffd")"},
        {"surrogate \xED\xA0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},
        {"Ärzte · → 😀", "\"Ärzte · → 😀\""},
        {"\b\f", R"("\b\f")"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::write(json::Value(c.in)), c.want) << c.in;
}

// Integral values drop ".0", and exponent form appears at 1e21 and at 1e-7.
TEST(JsonWrite, NumbersInShortestForm) {
    EXPECT_EQ(json::write(json::Value(25.27)), "25.27");
    EXPECT_EQ(json::write(json::Value(5.0)), "5");
    EXPECT_EQ(json::write(json::Value(1e21)), "1e+21");
    EXPECT_EQ(json::write(json::Value(1e-7)), "1e-7");
    EXPECT_EQ(json::write(json::Value(1700000000)), "1700000000");
    EXPECT_EQ(json::write(json::Value(-3)), "-3");
}

TEST(JsonWrite, MapsSortedRecordsInOrderAndIndentedForm) {
    // Value sorts its keys bytewise, so uppercase "B" comes before "a" and "b".
    json::Value m = {{"b", 1}, {"a", json::Value::array()}, {"B", nullptr}};
    EXPECT_EQ(json::write(m), R"({"B":null,"a":[],"b":1})");

    // Ordered keeps insertion order, so "z" stays first.
    json::Ordered rec;
    rec["z"] = "first";
    rec["a"] = json::Ordered::object();
    rec["list"] = {1, 2};
    EXPECT_EQ(json::write(rec), R"({"z":"first","a":{},"list":[1,2]})");
    // Each level is indented by one space, and empty containers stay on one line as {} and [].
    EXPECT_EQ(json::writeIndented(rec), "{\n \"z\": \"first\",\n \"a\": {},\n \"list\": [\n  1,\n  2\n ]\n}");
    EXPECT_EQ(json::writeIndented(json::Value::array()), "[]");
}

TEST(JsonRead, WholeTextMustBeOneValue) {
    EXPECT_TRUE(json::parse(" {\"a\":1} \n").ok());
    // Empty text, an unclosed object, a second value, trailing text or a trailing comma each make
    // the parse fail.
    for (const char* bad : {"", "{", "{} {}", "{}x", "<html>", "{\"a\":1,}"})
        EXPECT_FALSE(json::parse(bad).ok()) << bad;
    // parseFirstMembers takes the first value and ignores whatever follows it.
    auto first = json::parseFirstMembers("{\"a\":1} trailing garbage");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ((*first)["a"], 1);
}

TEST(JsonRead, InvalidUtf8BecomesReplacementAndRepeatsKeepTheLast) {
    // The literal is split so that 'b' is not read as part of the \xff hex escape.
    auto v = json::parse("{\"s\":\"a\xff" "b\",\"k\":1,\"k\":2}");
    ASSERT_TRUE(v.ok()) << v.error().text();
    EXPECT_EQ((*v)["s"], "a\xEF\xBF\xBD" "b");
    // When a key repeats, the last value wins.
    EXPECT_EQ((*v)["k"], 2);
}

TEST(JsonRead, LoneSurrogateEscapesBecomeReplacementAndAByteOrderMarkIsRefused) {
    // In "d" the backslash itself is escaped, so six literal characters remain, and the surrogate
    // escape used as a key also turns into U+FFFD.
    auto v = json::parse(R"({"a":"x\ud800y","b":"\udc00","c":"\ud83d\ude00","d":"\\ud800","\ud800":1})");
    ASSERT_TRUE(v.ok()) << v.error().text();
    EXPECT_EQ((*v)["a"], "x\xEF\xBF\xBDy");
    EXPECT_EQ((*v)["b"], "\xEF\xBF\xBD");
    EXPECT_EQ((*v)["c"], "\xF0\x9F\x98\x80");
    EXPECT_EQ((*v)["d"], "\\ud800");
    EXPECT_TRUE(v->contains("\xEF\xBF\xBD"));
    // Text that starts with a UTF-8 byte order mark does not parse.
    EXPECT_FALSE(json::parse("\xEF\xBB\xBF{}").ok());
}

TEST(JsonRecord, MatchesNamesLikeTheDecoder) {
    struct Case {
        const char* body;
        std::string want;
        bool ok;
    } cases[] = {
        {R"({"session":"a"})", "a", true},
        {R"({"SESSION":"a","extra":[1,{"x":null}]})", "a", true},
        {R"({"session":"exact","Session":"later"})", "later", true},
        {R"({"Session":"fold","session":"exact"})", "exact", true},
        {R"({"session":null})", "", true},
        {R"({"session":7})", "", false},
        {R"(null)", "", true},
    };
    for (const auto& c : cases) {
        std::string session;
        json::Record r;
        // field binds a member name to a string and returns the Record, which lets the calls be
        // chained as below.
        r.field("session", session);
        auto v = json::parseMembers(c.body);
        ASSERT_TRUE(v.ok()) << c.body;
        // read matches names exactly or without regard to case, with an exact match taking
        // priority and a later fold match replacing an earlier one. null leaves the string empty,
        // a number fails, and a null body reads as success.
        auto res = r.read(*v);
        EXPECT_EQ(res.ok(), c.ok) << c.body;
        if (c.ok) EXPECT_EQ(session, c.want) << c.body;
    }
    // An exact match beats a fold match to another field.
    std::string a, A;
    json::Record r;
    r.field("name", a).field("NAME", A);
    // NAME is filled by its exact match, and "Name" then folds to the other field, name.
    ASSERT_TRUE(r.read(*json::parseMembers(R"({"NAME":"upper","Name":"fold"})")).ok());
    EXPECT_EQ(A, "upper");
    EXPECT_EQ(a, "fold");
}
