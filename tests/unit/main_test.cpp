/*
 * Tests the command-line entry point runMain against fake commands, with stdout and stderr
 * captured in string streams. Fake records which callbacks ran, counts calls, and returns preset
 * errors or a preset run code, so each test can check the exit code, the printed text and which
 * action the arguments led to. The usage line and the run flag listing are kept as constants
 * because several cases compare whole output against them.
 */
#include "cli/entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

namespace sv::cli {
namespace {

constexpr const char* kUsage = "usage: sorvane-connector install | uninstall | run [-blueiris host:port]\n";
// Flags are listed in name order. The dir and hostname defaults are shown as quoted strings, so
// each backslash in the default folder is printed doubled.
constexpr const char* kRunListing =
    "Usage of run:\n"
    "  -blueiris string\n"
    "    \tBlue Iris web server host:port (default: find it on this PC)\n"
    "  -dir string\n"
    "    \tstate folder (default \"C:\\\\PD\\\\Velquor\\\\Sorvane\")\n"
    "  -hostname string\n"
    "    \tname shown in Headscale (default \"bi-desk\")\n";

// Records what the entry point asked of the rest of the program.
struct Fake {
    bool asService = false;
    int serviceRuns = 0;
    int installs = 0;
    int uninstalls = 0;
    std::optional<Error> installErr, uninstallErr;
    std::optional<RunOptions> ran;
    int runCode = 1;

    // Every callback captures this Fake through [this], so the Fake must outlive the returned
    // Commands; runWith keeps both alive for the whole runMain call.
    Commands commands() {
        return Commands{
            .startedByServiceManager = [this] { return asService; },
            .runService = [this] { ++serviceRuns; },
            .installService = [this]() -> Result<void> {
                ++installs;
                // A preset error is returned in place of success, which drives the failure
                // message.
                if (installErr) return *installErr;
                return {};
            },
            .uninstallService = [this]() -> Result<void> {
                ++uninstalls;
                if (uninstallErr) return *uninstallErr;
                return {};
            },
            .defaultDir = [] { return std::string(R"(C:\PD\Velquor\Sorvane)"); },
            .defaultHostname = [] { return std::string("bi-desk"); },
            .run = [this](const RunOptions& o) {
                ran = o;
                return runCode;
            },
        };
    }
};

struct Outcome {
    int code;
    std::string out, err;
};

Outcome runWith(Fake& fake, const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = runMain(args, fake.commands(), out, err);
    return {code, out.str(), err.str()};
}

TEST(Main, ServiceStartGoesToTheServiceHostOnly) {
    Fake fake;
    fake.asService = true;
    // Being started by the service manager wins over the arguments: "install" is ignored, the
    // service host runs once and nothing is printed.
    const Outcome o = runWith(fake, {"install"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(fake.serviceRuns, 1);
    EXPECT_EQ(fake.installs, 0);
    EXPECT_EQ(o.out + o.err, "");
}

TEST(Main, UnknownOrMissingCommandPrintsUsage) {
    // Command names match exactly and with case, so empty input, help flags and misspellings all
    // print usage to stdout and exit with 2.
    const std::vector<std::vector<std::string>> argLists = {
        {}, {"Run"}, {"RUN"}, {"run2"}, {"Install"}, {""}, {"-h"}, {"help"}, {"uninstal"},
    };
    for (const auto& args : argLists) {
        Fake fake;
        const Outcome o = runWith(fake, args);
        EXPECT_EQ(o.code, 2) << testing::PrintToString(args);
        EXPECT_EQ(o.out, kUsage);
        EXPECT_EQ(o.err, "");
        EXPECT_FALSE(fake.ran);
        EXPECT_EQ(fake.installs + fake.uninstalls + fake.serviceRuns, 0);
    }
}

TEST(Main, InstallReportsOutcomeAndIgnoresFurtherArguments) {
    Fake ok;
    // Extra arguments after install are ignored.
    Outcome o = runWith(ok, {"install", "now"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "Installed and started. Status: http://127.0.0.1:7781\n");
    EXPECT_EQ(ok.installs, 1);

    Fake bad;
    // The printed text is the outer message of the wrapped error, after "Install failed: ".
    bad.installErr = Error::wrap("run this as administrator (Access is denied.)", Error("Access is denied."));
    o = runWith(bad, {"install"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "Install failed: run this as administrator (Access is denied.)\n");
    EXPECT_EQ(o.err, "");
}

TEST(Main, UninstallReportsDefaultFolderOrFailure) {
    Fake ok;
    // The -dir argument does not change the reported folder, which always comes from defaultDir.
    Outcome o = runWith(ok, {"uninstall", "-dir", "X:\\other"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "Removed. The pairing is kept in C:\\PD\\Velquor\\Sorvane\n");
    EXPECT_EQ(ok.uninstalls, 1);

    Fake bad;
    bad.uninstallErr = Error("not installed");
    o = runWith(bad, {"uninstall"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "Uninstall failed: not installed\n");
}

TEST(Main, RunTakesFlagsAndDefaults) {
    struct Case {
        std::vector<std::string> args;
        RunOptions want;
    };
    // Flags take a separate or "="-joined value with one or two dashes, and an explicit empty
    // value is allowed. Parsing stops at the first non-flag word, so flags after "stop" are
    // ignored.
    const Case cases[] = {
        {{"run"}, {R"(C:\PD\Velquor\Sorvane)", "bi-desk", ""}},
        {{"run", "-blueiris", "192.168.1.20:81", "extra"}, {R"(C:\PD\Velquor\Sorvane)", "bi-desk", "192.168.1.20:81"}},
        {{"run", "-dir=D:\\s", "--hostname", "bi-x", "-blueiris="}, {"D:\\s", "bi-x", ""}},
        {{"run", "stop", "-dir", "ignored"}, {R"(C:\PD\Velquor\Sorvane)", "bi-desk", ""}},
    };
    for (const auto& c : cases) {
        Fake fake;
        fake.runCode = 1;
        const Outcome o = runWith(fake, c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(o.code, 1);  // what the connector's run returned
        ASSERT_TRUE(fake.ran);
        EXPECT_EQ(fake.ran->Dir, c.want.Dir);
        EXPECT_EQ(fake.ran->Hostname, c.want.Hostname);
        EXPECT_EQ(fake.ran->BIAddr, c.want.BIAddr);
        EXPECT_EQ(o.out + o.err, "");
    }
}

TEST(Main, RunFlagHelpAndErrorsGoToStderr) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // -h and -help print the listing with exit 0. Flag errors print the message and then the
    // listing with exit 2. All of it goes to stderr.
    const Case cases[] = {
        {{"run", "-h"}, 0, kRunListing},
        {{"run", "-help"}, 0, kRunListing},
        {{"run", "-nope"}, 2, std::string("flag provided but not defined: -nope\n") + kRunListing},
        {{"run", "-dir"}, 2, std::string("flag needs an argument: -dir\n") + kRunListing},
        {{"run", "-blueiris", "1.2.3.4:81", "--=x"}, 2, std::string("bad flag syntax: --=x\n") + kRunListing},
    };
    for (const auto& c : cases) {
        Fake fake;
        const Outcome o = runWith(fake, c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(fake.ran);
    }
}

}  // namespace
}  // namespace sv::cli
