// The runner of Windows tools: no shell, arguments that come back exactly as
// given, NUL as standard input, both output streams, a time limit.
#include <gtest/gtest.h>

#include "admin/cmdline_quote.h"
#include "admin/windows_ops.h"
#include "win_test_util.h"

#include <shellapi.h>

namespace sv {
namespace {

using testing::helperExe;

std::vector<std::string> split(const std::string& out) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\0') {
            parts.push_back(out.substr(from, i - from));
            from = i + 1;
        }
    }
    return parts;
}

const std::vector<std::string> kAwkward = {
    "",
    "plain",
    "C:\\Program Files\\Sorvane\\backups\\",
    "C:\\no space\\",
    "HKLM\\SOFTWARE\\Perspective Software\\Blue Iris\\encoders\\streaming 0",
    "say \"hi\"",
    "\\\"",
    "a\\\\\"b c\\\\",
    "tab\there",
    "trailing\\\\",
    "%PATH% & echo pwned | more > x ^",
    "caf\xc3\xa9 \xe2\x80\xa2",
};

TEST(ProgramRunner, ArgumentsComeBackExactly) {
    std::vector<std::string> args = {"args"};
    args.insert(args.end(), kAwkward.begin(), kAwkward.end());
    auto run = runProgram(helperExe("args_echo"), args, std::chrono::seconds(30));
    ASSERT_TRUE(run.ok()) << run.error().text();
    EXPECT_EQ(run->exitCode, 0u);
    EXPECT_EQ(split(run->output), kAwkward);
}

TEST(ProgramRunner, SystemParserAgreesWithQuoting) {
    // The same command line through this process's own CommandLineToArgvW.
    std::string line = commandLine("C:\\Program Files\\x\\reg.exe", kAwkward);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(win::wide(line).c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> back;
    for (int i = 0; i < argc; ++i) back.push_back(win::utf8(argv[i]));
    LocalFree(argv);
    std::vector<std::string> want = {"C:\\Program Files\\x\\reg.exe"};
    want.insert(want.end(), kAwkward.begin(), kAwkward.end());
    EXPECT_EQ(back, want) << line;
}

TEST(ProgramRunner, StandardInputIsNul) {
    auto run = runProgram(helperExe("args_echo"), {"stdin"}, std::chrono::seconds(30));
    ASSERT_TRUE(run.ok()) << run.error().text();
    EXPECT_EQ(run->output, "stdin 0");
}

TEST(ProgramRunner, BothStreamsAndExitCode) {
    auto run = runProgram(helperExe("args_echo"), {"exit", "3", "out "}, std::chrono::seconds(30));
    ASSERT_TRUE(run.ok()) << run.error().text();
    EXPECT_EQ(run->exitCode, 3u);
    EXPECT_EQ(run->output, "out err");
}

TEST(ProgramRunner, TimeLimitEndsTheProgram) {
    auto start = std::chrono::steady_clock::now();
    auto run = runProgram(helperExe("args_echo"), {"sleep", "60000"}, std::chrono::milliseconds(1500));
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(run.ok());
    EXPECT_TRUE(run.error().is(ErrorKind::Timeout));
    EXPECT_NE(run.error().text().find("didn't end within 1.5s"), std::string::npos) << run.error().text();
    EXPECT_LT(took, std::chrono::seconds(30));
}

TEST(ProgramRunner, MissingProgram) {
    auto run = runProgram("C:\\no\\such\\program.exe", {}, std::chrono::seconds(5));
    ASSERT_FALSE(run.ok());
    EXPECT_FALSE(run.error().text().empty());
}

TEST(RunReg, FailureCarriesExitStatusAndOutput) {
    auto r = runReg({"export", "HKLM\\SOFTWARE\\Perspective Software\\Blue Iris\\no such key", "C:\\x.reg", "/y",
                     "/reg:64"});
    ASSERT_FALSE(r.ok());
    const std::string prefix = "exit status 1: ";
    EXPECT_EQ(r.error().text().substr(0, prefix.size()), prefix) << r.error().text();
    // The tool's own words, trimmed.
    EXPECT_GT(r.error().text().size(), prefix.size());
    EXPECT_NE(r.error().text().back(), '\n');
    EXPECT_NE(r.error().text().back(), ' ');
}

}  // namespace
}  // namespace sv
