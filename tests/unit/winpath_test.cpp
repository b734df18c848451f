#include "util/winpath.h"

#include <gtest/gtest.h>

namespace sv::winpath {
namespace {

// Cases from Go's own path/filepath tests for Windows.
TEST(WinPath, CleanLikeGoOnWindows) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "."},
        {"abc/def/../../..", ".."},
        {"abc//def//ghi", R"(abc\def\ghi)"},
        {"/../abc", R"(\abc)"},
        {"a/../b:/../../c", R"(..\c)"},
        {"c:", "c:."},
        {R"(c:\)", R"(c:\)"},
        {R"(c:abc\..\..\.\.\..\def)", R"(c:..\..\def)"},
        {R"(c:\abc\def\..\..)", R"(c:\)"},
        {R"(c:\b:\..\..\..\d)", R"(c:\d)"},
        {"/", R"(\)"},
        {R"(\\i\..\c$)", R"(\\i\..\c$)"},
        {R"(\\host\share\foo\..\..\..\..\bar)", R"(\\host\share\bar)"},
        {"//host/share/foo/../baz", R"(\\host\share\baz)"},
        {R"(\\.\C:\a\..\..\..\..\bar)", R"(\\.\C:\bar)"},
        {R"(\\?\C:\)", R"(\\?\C:\)"},
        {"///abc", R"(\\\abc)"},
        {"//abc//", R"(\\abc\\)"},
        {"a/../c:", R"(.\c:)"},
        {"a/../c:/a", R"(.\c:\a)"},
        {"a/../../c:", R"(..\c:)"},
        {"foo:bar", "foo:bar"},
        {R"(/a/../??/a)", R"(\.\??\a)"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(clean(in), want) << in;
}

TEST(WinPath, JoinLikeGoOnWindows) {
    struct Case {
        std::vector<std::string> elems;
        std::string want;
    };
    const Case cases[] = {
        {{}, ""},
        {{"", ""}, ""},
        {{"a", ""}, "a"},
        {{"", "b"}, "b"},
        {{R"(C:\Windows\)", "System32"}, R"(C:\Windows\System32)"},
        {{"C:", "a"}, "C:a"},
        {{"C:", "", "b"}, "C:b"},
        {{"C:", ""}, "C:."},
        {{"C:", R"(\a)"}, R"(C:\a)"},
        {{"C:.", "a"}, "C:a"},
        {{"//host/share", "foo/bar"}, R"(\\host\share\foo\bar)"},
        {{R"(\)", R"(\\a\b)", "c"}, R"(\a\b\c)"},
        {{R"(\\)", "a", "b"}, R"(\\a\b)"},
        {{R"(a:\b\c)", R"(x\..\y:\..\..\z)"}, R"(a:\b\z)"},
        {{R"(\)", R"(??\a)"}, R"(\.\??\a)"},
    };
    for (const auto& c : cases) EXPECT_EQ(join(c.elems), c.want) << testing::PrintToString(c.elems);
}

}  // namespace
}  // namespace sv::winpath
