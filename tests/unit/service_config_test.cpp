/*
 * Checks the Windows service values that serviceConfig builds from an exe path, the install folder
 * derived from a Program Files path, and escapeArg's command-line quoting, read back through
 * cli::splitCommandLine.
 */
#include "service_config.h"

#include <gtest/gtest.h>

#include "cli/args.h"

namespace sv::svc {
namespace {

TEST(ServiceConfig, IdentityAsRegistered) {
    const ServiceConfig c = serviceConfig(R"(C:\Program Files\Velquor\Sorvane Connector\sorvane-connector.exe)");
    EXPECT_EQ(c.Name, "VelquorSorvane");
    EXPECT_EQ(c.DisplayName, "Velquor Sorvane Connector");
    EXPECT_EQ(c.Description, "Lets the Velquor Sorvane app reach Blue Iris on this PC, without port forwarding.");
    EXPECT_EQ(c.ServiceType, 0x10u);
    EXPECT_EQ(c.StartType, 2u);
    EXPECT_EQ(c.ErrorControl, 0u);
    // Quoted because of the blanks; no arguments.
    EXPECT_EQ(c.BinaryPath, R"("C:\Program Files\Velquor\Sorvane Connector\sorvane-connector.exe")");
    EXPECT_EQ(serviceConfig(R"(D:\Apps\sorvane-connector.exe)").BinaryPath, R"(D:\Apps\sorvane-connector.exe)");
}

TEST(ServiceConfig, RecoveryRestartsAfter5s30s60sAndResetsDaily) {
    const RecoveryPlan p = serviceConfig("x.exe").Recovery;
    EXPECT_EQ(p.ResetPeriodSeconds, 86400u);
    // Three actions, each with kind 1, with delays in milliseconds; the failure count resets after
    // 86400 s.
    const std::vector<RecoveryAction> want = {{1, 5000}, {1, 30000}, {1, 60000}};
    EXPECT_EQ(p.Actions, want);
}

TEST(ServiceConfig, InstallFolderUnderProgramFiles) {
    struct Case {
        std::string programFiles, folder;
    };
    // An empty value falls back to C:\Program Files. A trailing backslash is dropped, and forward
    // slashes or doubled separators become single backslashes.
    const Case cases[] = {
        {"", R"(C:\Program Files\Velquor\Sorvane Connector)"},
        {R"(C:\Program Files)", R"(C:\Program Files\Velquor\Sorvane Connector)"},
        {R"(D:\Progs\)", R"(D:\Progs\Velquor\Sorvane Connector)"},
        {"E:/Apps//x", R"(E:\Apps\x\Velquor\Sorvane Connector)"},
        {R"(C:\Programme (x86))", R"(C:\Programme (x86)\Velquor\Sorvane Connector)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installFolderFrom(c.programFiles), c.folder) << c.programFiles;
        EXPECT_EQ(installTargetFrom(c.programFiles), c.folder + R"(\sorvane-connector.exe)") << c.programFiles;
    }
}

TEST(EscapeArg, QuotesAsGo) {
    struct Case {
        std::string in, want;
    };
    // Quotes are added only for empty text or when a space or tab is present. Backslashes are
    // doubled only where they stand before a quote or the closing quote: a\"b becomes a\\\"b, that
    // is two backslashes for the one, then \" for the quote.
    const Case cases[] = {
        {"", R"("")"},
        {"plain.exe", "plain.exe"},
        {R"(C:\dir\a.exe)", R"(C:\dir\a.exe)"},  // backslashes alone need no quotes
        {"a b", R"("a b")"},
        {"a\tb", "\"a\tb\""},
        {R"(C:\Program Files\x\)", R"("C:\Program Files\x\\")"},  // trailing backslash doubled before the quote
        {R"(a"b)", R"(a\"b)"},
        {R"(a\"b)", R"(a\\\"b)"},
        {R"(a b"c\\)", R"("a b\"c\\\\")"},
        {R"(\\server\share\x y.exe)", R"("\\server\share\x y.exe")"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeArg(c.in), c.want) << c.in;
}

// What escapeArg writes, the command line splitter reads back unchanged.
TEST(EscapeArg, RoundTripsThroughTheSplitter) {
    // Covers the hard cases for the splitter: empty text, a lone tab, a lone or trailing
    // backslash, three quotes, and non-ASCII letters.
    const std::string args[] = {"",      "a b",    R"(C:\Program Files\)", R"(a\"b)", R"(x\\" y)",
                                "\t",    R"(\)",   R"(""")",               "ä ö",     R"(a\\b c\)"};
    for (const auto& a : args) {
        const auto got = cli::splitCommandLine("prog.exe " + escapeArg(a));
        // Each escaped argument must come back as exactly one argument after the program name.
        ASSERT_EQ(got.size(), 2u) << a;
        EXPECT_EQ(got[1], a);
    }
}

}  // namespace
}  // namespace sv::svc
