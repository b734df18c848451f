/*
 * Checks the helpers that build the default hostname and state folder, and the wrappers that read
 * them from the machine and the environment. From the cases, hostnameFrom lower-cases the name,
 * keeps the part before the first dot, turns each other character into a dash, trims outer dashes
 * and adds the bi- prefix; it falls back to bi-pc when nothing is left. defaultDirFrom joins a
 * ProgramData value with fixed subfolders using Windows separators.
 */
#include "defaults.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sv {
namespace {

// Sets (or, with nullptr, removes) an environment variable.
void setEnv(const char* name, const char* value) {
#ifdef _WIN32
    // On Windows, an empty value removes the variable, so nullptr and an empty string both leave
    // it unset.
    _putenv_s(name, value ? value : "");
#else
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

TEST(DefaultHostname, CleansTheHostName) {
    struct Case {
        std::string in;
        std::string want;
    };
    // Underscores become dashes one for one, as a__b shows, while the prefix is cut at the first
    // dot in My PC.home.lan and PC1..x.
    const Case cases[] = {
        {"DESKTOP-7QK2M1A", "bi-desktop-7qk2m1a"},
        {"My PC.home.lan", "bi-my-pc"},
        {"--Server--", "bi-server"},
        {"a__b", "bi-a--b"},
        {".hidden", "bi-pc"},
        {"", "bi-pc"},
        {"___", "bi-pc"},
        {"Ärzte", "bi-rzte"},         // lower-cased to ä, then one "-"
        {"büro-PC", "bi-b-ro-pc"},    // two bytes, one "-"
        {"日本", "bi-pc"},
        {"a😀b", "bi-a-b"},           // four bytes, one "-"
        {"\u212Aelvin", "bi-kelvin"},  // Kelvin sign lower-cases to k
        {"\u0130stanbul", "bi-istanbul"},
        {"a\xff\xfe" "b", "bi-a--b"},  // each invalid byte is one character
        {"a\xe2\x82" "b", "bi-a--b"},  // a cut-off sequence: two bad bytes
        {"host.", "bi-host"},
        {"PC1..x", "bi-pc1"},
    };
    // Streaming c.in names the failing input in the test output.
    for (const auto& c : cases) EXPECT_EQ(hostnameFrom(c.in), c.want) << c.in;
}

TEST(DefaultDir, ProgramDataJoinedWindowsStyle) {
    // An empty value falls back to C:\ProgramData.
    EXPECT_EQ(defaultDirFrom(""), R"(C:\ProgramData\Velquor\Sorvane)");
    EXPECT_EQ(defaultDirFrom(R"(C:\ProgramData)"), R"(C:\ProgramData\Velquor\Sorvane)");
    EXPECT_EQ(defaultDirFrom(R"(D:\Data\)"), R"(D:\Data\Velquor\Sorvane)");
    // Forward slashes, doubled separators and a trailing separator all end as single backslashes.
    EXPECT_EQ(defaultDirFrom("D:/Data//x/"), R"(D:\Data\x\Velquor\Sorvane)");
    // The .. is resolved by the path text alone, removing Data.
    EXPECT_EQ(defaultDirFrom(R"(D:\Data\..\Other)"), R"(D:\Other\Velquor\Sorvane)");
    // A bare drive letter stays drive-relative, with no separator after E:.
    EXPECT_EQ(defaultDirFrom("E:"), R"(E:Velquor\Sorvane)");
    EXPECT_EQ(defaultDirFrom(R"(\\server\share)"), R"(\\server\share\Velquor\Sorvane)");
}

TEST(DefaultDir, ReadsProgramData) {
    // The current value is saved and restored at the end so later tests see the original
    // environment. A null value is restored as removal.
    const char* saved = std::getenv("ProgramData");
    const std::string old = saved ? saved : "";
    setEnv("ProgramData", R"(F:\PD)");
    EXPECT_EQ(defaultDir(), R"(F:\PD\Velquor\Sorvane)");
    setEnv("ProgramData", "");
    EXPECT_EQ(defaultDir(), R"(C:\ProgramData\Velquor\Sorvane)");
    setEnv("ProgramData", nullptr);
    EXPECT_EQ(defaultDir(), R"(C:\ProgramData\Velquor\Sorvane)");
    setEnv("ProgramData", saved ? old.c_str() : nullptr);
}

// Runs against the real machine name, so only the shape is checked: the prefix, at least one more
// character, and only lower-case letters, digits and dashes.
TEST(DefaultHostname, AlwaysBeginsWithBi) {
    const std::string h = defaultHostname();
    ASSERT_GT(h.size(), 3u);
    EXPECT_EQ(h.substr(0, 3), "bi-");
    EXPECT_EQ(h.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << h;
}

}  // namespace
}  // namespace sv
