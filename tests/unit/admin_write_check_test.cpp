// The writable-settings table, the set body decoder and path trimming.
#include <gtest/gtest.h>

#include "admin_write/set_body.h"
#include "admin_write/writable.h"

namespace sv {
namespace {

// One call to checkWritable with the error text it must give.
struct CheckCase {
    const char* path;
    DWordValues values;
    // The whole message expected, compared exactly.
    const char* error;  // nullptr: writable
};

// Both range ends are allowed: 320 and 3840 pass, 319 and 3841 fail. Names match exactly, so
// "Width2" and "height2x" are unknown, and one bad name refuses the whole set. Empty values give
// "nothing to set" before the path is checked, so "nowhere" with no values never reaches the path
// message.
TEST(WritableSettings, RangesAreInclusiveAndNamesExact) {
    const std::string enc = "encoders\\streaming 0";
    const std::string cam = "Cameras\\front\\Motion";
    const CheckCase cases[] = {
        {enc.c_str(), {{"width2", 320}}, nullptr},
        {enc.c_str(), {{"width2", 3840}}, nullptr},
        {enc.c_str(), {{"width2", 319}}, "width2 must be 320 to 3840"},
        {enc.c_str(), {{"width2", 3841}}, "width2 must be 320 to 3840"},
        {enc.c_str(), {{"height2", 180}, {"height2x", 1}}, "height2x isn't a setting the connector changes"},
        {enc.c_str(), {{"resize2", 0}, {"hwaccel", 2}, {"zerolatency", 1}, {"height2", 2160}}, nullptr},
        {enc.c_str(), {{"hwaccel", 3}}, "hwaccel must be 0 to 2"},
        {enc.c_str(), {{"Width2", 1000}}, "Width2 isn't a setting the connector changes"},
        {enc.c_str(), {{"sense", 5000}}, "sense isn't a setting the connector changes"},
        {enc.c_str(), {{"width2", 4294967295u}}, "width2 must be 320 to 3840"},
        {cam.c_str(), {{"sense", 1000}, {"sense2", 11000}}, nullptr},
        {cam.c_str(), {{"sense", 999}}, "sense must be 1000 to 11000"},
        {cam.c_str(), {{"contrast", 0}}, "contrast must be 1 to 255"},
        {cam.c_str(), {{"breaktime", 36000}, {"maketime2", 600}, {"objmaxpercent10", 10}}, nullptr},
        {cam.c_str(), {{"objmaxpercent10", 1001}}, "objmaxpercent10 must be 10 to 1000"},
        {cam.c_str(), {{"objmovepixels2", 1000}, {"shadows", 1}, {"luminance", 0}, {"objmove", 1}}, nullptr},
        {cam.c_str(), {{"width2", 1000}}, "width2 isn't a setting the connector changes"},
        {cam.c_str(), {}, "nothing to set"},
        {"nowhere", {}, "nothing to set"},
        {"nowhere", {{"width2", 1000}}, "the connector doesn't change settings in nowhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The result is an error-carrying Result; ok() is false exactly when the set is refused.
        auto r = checkWritable(c.path, c.values);
        if (!c.error) {
            EXPECT_TRUE(r.ok()) << r.error().text();
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().text(), c.error);
        }
    }
}

// The encoder key must be exactly "encoders\\streaming 0". A camera key is Cameras, one non-empty
// component with no dot or backslash, then Motion, optionally followed by one digit from 1 to 7.
// Case counts and a trailing newline fails, but spaces, UTF-8 and a newline inside the component
// are accepted.
TEST(WritableSettings, KeyPathsMatchWholeAndCaseSensitive) {
    const DWordValues motion{{"sense", 5000}};
    const DWordValues encoder{{"width2", 640}};
    struct PathCase {
        std::string path;
        const DWordValues* values;
        bool writable;
    };
    const PathCase cases[] = {
        {"encoders\\streaming 0", &encoder, true},
        {"encoders\\streaming 1", &encoder, false},
        {"Encoders\\streaming 0", &encoder, false},
        {"encoders\\streaming 0\\x", &encoder, false},
        {"x\\encoders\\streaming 0", &encoder, false},
        {"encoders\\streaming 0\n", &encoder, false},
        {"encoders/streaming 0", &encoder, false},
        {"Cameras\\front\\Motion", &motion, true},
        {"Cameras\\front\\Motion\\1", &motion, true},
        {"Cameras\\front\\Motion\\7", &motion, true},
        {"Cameras\\front\\Motion\\0", &motion, false},
        {"Cameras\\front\\Motion\\8", &motion, false},
        {"Cameras\\front\\Motion\\12", &motion, false},
        {"Cameras\\front\\Motion\\", &motion, false},
        {"Cameras\\fr.ont\\Motion", &motion, false},
        {"Cameras\\..\\Motion", &motion, false},
        {"Cameras\\\\Motion", &motion, false},
        {"Cameras\\a\\b\\Motion", &motion, false},
        {"cameras\\front\\Motion", &motion, false},
        {"Cameras\\front\\motion", &motion, false},
        {"Cameras\\front\\Motion\n", &motion, false},
        {"Cameras\\front door 2\\Motion\\3", &motion, true},
        {"Cameras\\\xc3\xa9t\xc3\xa9\\Motion", &motion, true},
        {"Cameras\\\xff\\Motion", &motion, true},  // as Go reads a stray byte: one character, not a dot
        {"Cameras\\a\nb\\Motion", &motion, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The values are valid for their key, so any failure here comes from the path alone.
        auto r = checkWritable(c.path, *c.values);
        if (c.writable) {
            EXPECT_TRUE(r.ok()) << r.error().text();
        } else {
            ASSERT_FALSE(r.ok());
            // The path message echoes the path exactly as given.
            EXPECT_EQ(r.error().text(), "the connector doesn't change settings in " + c.path);
        }
    }
    // Each key's names belong to it alone.
    EXPECT_EQ(checkWritable("encoders\\streaming 0", motion).error().text(),
              "sense isn't a setting the connector changes");
    EXPECT_EQ(checkWritable("Cameras\\front\\Motion", encoder).error().text(),
              "width2 isn't a setting the connector changes");
}

// Member names match case-insensitively, and "values" and "VALUES" merge. A repeated name keeps
// the last value, null becomes 0, null or absent values give an empty set, and unknown members are
// skipped. A top-level null gives an empty result, leading white space is allowed, and only the
// first JSON value is read, so the trailing text in one case is ignored.
TEST(SetBody, DecodesPathAndValues) {
    struct DecodeCase {
        std::string body;
        std::string path;
        DWordValues values;
    };
    // Both ends of the uint32 range, 4294967295 and 0, must be accepted.
    const std::string maxBody = R"({"path":"p","values":{"a":4294967295,"b":0}})";
    const DecodeCase cases[] = {
        {R"({"path":"encoders\\streaming 0","values":{"width2":640}})", "encoders\\streaming 0", {{"width2", 640}}},
        {maxBody, "p", {{"a", 4294967295u}, {"b", 0}}},
        {R"({"PATH":"x","Values":{"a":1}})", "x", {{"a", 1}}},
        {R"({"path":"x","values":{"a":1},"VALUES":{"b":2}})", "x", {{"a", 1}, {"b", 2}}},
        {R"({"path":"x","values":{"a":1,"a":2}})", "x", {{"a", 2}}},
        {R"({"path":"x","values":{"a":null}})", "x", {{"a", 0}}},
        {R"({"path":"x","values":null})", "x", {}},
        {R"({"path":"x"})", "x", {}},
        {R"({"path":"x","other":[1,{"y":-1.5}],"values":{"a":1}})", "x", {{"a", 1}}},
        {"null", "", {}},
        {R"({"path":"x","values":{"a":1}} {"path":"y"} not json)", "x", {{"a", 1}}},
        {" \n{\"path\":\"x\"}", "x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = decodeSetBody(c.body);
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(r->Path, c.path);
        EXPECT_EQ(r->Values, c.values);
    }
}

// The message is checked only for the substring given. Any fraction or exponent is refused even
// when it is whole, like 1.0 or 1E0, as are -0 and anything over 4294967295. A top-level array or
// string and wrong member types are refused too, and empty, blank, unclosed or trailing-comma
// bodies are invalid JSON.
TEST(SetBody, RefusesNumbersThatAreNotUint32AndMistypedMembers) {
    struct BadCase {
        std::string body;
        std::string error;  // the message must hold this
    };
    const BadCase cases[] = {
        {R"({"path":"x","values":{"a":-1}})", "number -1 into field values of type uint32"},
        {R"({"path":"x","values":{"a":-0}})", "number -0 into field values of type uint32"},
        {R"({"path":"x","values":{"a":1.5}})", "into field values of type uint32"},
        {R"({"path":"x","values":{"a":1.0}})", "into field values of type uint32"},
        {R"({"path":"x","values":{"a":1e3}})", "into field values of type uint32"},
        {R"({"path":"x","values":{"a":1E0}})", "into field values of type uint32"},
        {R"({"path":"x","values":{"a":4294967296}})", "number 4294967296 into field values of type uint32"},
        {R"({"path":"x","values":{"a":18446744073709551616}})", "into field values of type uint32"},
        {R"({"path":"x","values":{"a":"5"}})", "string into field values of type uint32"},
        {R"({"path":"x","values":{"a":true}})", "bool into field values of type uint32"},
        {R"({"path":"x","values":[1]})", "array into field values"},
        {R"({"path":5,"values":{"a":1}})", "number into field path of type string"},
        {R"([{"path":"x"}])", "cannot unmarshal array"},
        {R"("x")", "cannot unmarshal string"},
        {"", "invalid JSON"},
        {"   ", "invalid JSON"},
        {R"({"path":"x","values":{"a":1})", "invalid JSON"},
        {R"({"path":"x",})", "invalid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = decodeSetBody(c.body);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    }
}

// Only the first 65,536 bytes are read: the object must end within them.
TEST(SetBody, ReadsOnlyTheFirst64KiB) {
    // Pads the path with 'p' so the body is exactly size bytes; head and tail take 28, so size
    // must be at least that.
    auto bodyOfSize = [](std::size_t size) {
        const std::string head = R"({"path":")", tail = R"(","values":{"a":1}})";
        return head + std::string(size - head.size() - tail.size(), 'p') + tail;
    };
    // At kSetBodyLimit the path holds 65,508 'p's and the closing brace is the last byte read, so
    // decoding succeeds.
    auto exact = decodeSetBody(bodyOfSize(kSetBodyLimit));
    ASSERT_TRUE(exact.ok()) << exact.error().text();
    EXPECT_EQ(exact->Values, (DWordValues{{"a", 1}}));

    // One byte more pushes the closing brace past the read limit, leaving the object unfinished.
    EXPECT_FALSE(decodeSetBody(bodyOfSize(kSetBodyLimit + 1)).ok());

    // What follows a complete first value may be cut anywhere.
    std::string trailing = R"({"path":"x","values":{"a":1}})" + std::string(kSetBodyLimit, ' ') + "{\"path\":";
    auto r = decodeSetBody(trailing);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->Path, "x");
}

// Spaces, '/' and '\\' are cut from both ends until another character is reached; separators and
// spaces inside stay, and a path of only those becomes empty.
TEST(SetBody, TrimPathCutsSeparatorsAndSpacesAtBothEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"encoders\\streaming 0", "encoders\\streaming 0"},
        {" \\/encoders\\streaming 0/\\ ", "encoders\\streaming 0"},
        {"\\\\Cameras\\a\\Motion\\\\", "Cameras\\a\\Motion"},
        {"/ \\ /", ""},
        {"", ""},
        {"\ta\t", "\ta\t"},  // only spaces count, not other white space
        {"a \\ b", "a \\ b"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(trimPath(in), want) << in;
}

}  // namespace
}  // namespace sv
