#include "cli/args.h"

#include <gtest/gtest.h>

namespace sv::cli {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, WindowsRules) {
    struct Case {
        std::string cmd;
        Args want;
    };
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"prog", {"prog"}},
        {"prog run -dir x", {"prog", "run", "-dir", "x"}},
        {"  prog \t run  ", {"prog", "run"}},
        {R"("C:\Program Files\x.exe" run)", {R"(C:\Program Files\x.exe)", "run"}},
        {R"(p -dir "D:\My State")", {"p", "-dir", R"(D:\My State)"}},
        {R"(p a"b c"d)", {"p", "ab cd"}},                 // quotes group inside a word
        {R"(p C:\dir\ x)", {"p", R"(C:\dir\)", "x"}},     // backslashes not before a quote stay
        {R"(p "C:\dir\\" x)", {"p", R"(C:\dir\)", "x"}},  // 2n before a quote give n
        {R"(p a\"b)", {"p", R"(a"b)"}},                   // 2n+1 give n and a quote
        {R"(p a\\\"b)", {"p", R"(a\"b)"}},
        {R"(p "a""b")", {"p", R"(a"b)"}},  // "" inside quotes: one quote, quoting ends
        {R"(p "a""b c")", {"p", R"(a"b)", "c"}},
        {R"(p "")", {"p", ""}},
        {R"(p "" "")", {"p", "", ""}},
        {R"(p "unterminated arg)", {"p", "unterminated arg"}},
        {"p bl\xc3\xa5" "b\xc3\xa6r", {"p", "bl\xc3\xa5" "b\xc3\xa6r"}},  // UTF-8 passes through
        {R"(p trailing\\)", {"p", R"(trailing\\)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitCommandLine(c.cmd), c.want) << c.cmd;
}

TEST(ProgramArgs, DropsTheProgramName) {
    char prog[] = "prog", run[] = "run", dir[] = "-dir=Ärzte";
    char* argv[] = {prog, run, dir, nullptr};
    EXPECT_EQ(programArgs(3, argv), (Args{"run", "-dir=Ärzte"}));
    EXPECT_EQ(programArgs(1, argv), Args{});
    EXPECT_EQ(programArgs(0, argv), Args{});
}

}  // namespace
}  // namespace sv::cli
