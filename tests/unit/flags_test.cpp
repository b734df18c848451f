/*
 * Checks cli::FlagSet against cases of Go flag-package behaviour. runFlags builds a set with three
 * string flags, parse fills in values and the remaining arguments, and usage renders help text.
 * Parsing stops at the first non-flag, at a lone dash, or after --; -h and -help give Help. A bad
 * flag gives Error with Go's message and leaves the values set before it in place.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

namespace sv::cli {
namespace {

using Status = ParseResult::Status;
using Args = std::vector<std::string>;

// Builds a new set each time so no test shares parsed values.
FlagSet runFlags() {
    FlagSet fs("run");
    fs.define("dir", R"(C:\ProgramData\Velquor\Sorvane)", "state folder");
    fs.define("blueiris", "", "Blue Iris web server host:port (default: find it on this PC)");
    fs.define("hostname", "bi-pc", "name shown in Headscale");
    return fs;
}

// Expected results taken from Go's flag package with the same flag set.
TEST(Flags, ParsesLikeGo) {
    struct Case {
        Args args;
        Status status;
        std::string error;
        std::string dir, blueiris, hostname;
        Args rest;
    };
    const std::string defDir = R"(C:\ProgramData\Velquor\Sorvane)";
    // Fields per case: arguments, expected status, error text, the three flag values after
    // parsing, and the arguments left over.
    const Case cases[] = {
        {{}, Status::Parsed, "", defDir, "", "bi-pc", {}},
        {{"-dir", "D", "-blueiris=1.2.3.4:81", "extra", "-hostname", "h"},
         Status::Parsed, "", "D", "1.2.3.4:81", "bi-pc", {"extra", "-hostname", "h"}},
        {{"--dir=", "--", "-hostname", "x"}, Status::Parsed, "", "", "", "bi-pc", {"-hostname", "x"}},
        {{"-", "-dir", "x"}, Status::Parsed, "", defDir, "", "bi-pc", {"-", "-dir", "x"}},
        {{"--"}, Status::Parsed, "", defDir, "", "bi-pc", {}},
        // A value is taken even when it looks like a flag.
        {{"-dir", "-hostname"}, Status::Parsed, "", "-hostname", "", "bi-pc", {}},
        {{"-dir=a=b"}, Status::Parsed, "", "a=b", "", "bi-pc", {}},
        {{"-dir", "a", "-dir", "b"}, Status::Parsed, "", "b", "", "bi-pc", {}},
        {{"-h"}, Status::Help, "", defDir, "", "bi-pc", {}},
        {{"--h"}, Status::Help, "", defDir, "", "bi-pc", {}},
        {{"-help", "-nope"}, Status::Help, "", defDir, "", "bi-pc", {"-nope"}},
        {{"-h=1"}, Status::Help, "", defDir, "", "bi-pc", {}},
        {{"---x"}, Status::Error, "bad flag syntax: ---x", defDir, "", "bi-pc", {"---x"}},
        {{"-=x"}, Status::Error, "bad flag syntax: -=x", defDir, "", "bi-pc", {"-=x"}},
        {{"--=x"}, Status::Error, "bad flag syntax: --=x", defDir, "", "bi-pc", {"--=x"}},
        {{"-dir"}, Status::Error, "flag needs an argument: -dir", defDir, "", "bi-pc", {}},
        {{"-nope"}, Status::Error, "flag provided but not defined: -nope", defDir, "", "bi-pc", {}},
        {{"-Dir", "x"}, Status::Error, "flag provided but not defined: -Dir", defDir, "", "bi-pc", {"x"}},
        {{"-blueiris", "1", "-nope", "-dir", "z"},
         Status::Error, "flag provided but not defined: -nope", defDir, "1", "bi-pc", {"-dir", "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A fresh set per case, so values from one case cannot leak into the next.
        FlagSet fs = runFlags();
        const ParseResult r = fs.parse(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(fs.value("dir"), c.dir);
        EXPECT_EQ(fs.value("blueiris"), c.blueiris);
        EXPECT_EQ(fs.value("hostname"), c.hostname);
        // For bad syntax, the offending token stays in rest. An undefined flag is consumed, so
        // only what follows it remains, as -Dir x leaving x shows.
        EXPECT_EQ(fs.rest(), c.rest);
    }
}

TEST(Flags, UsageListsFlagsInNameOrderWithQuotedDefaults) {
    FlagSet fs = runFlags();
    // A back-quoted word in the help becomes the value name in place of string and loses its
    // quotes.
    fs.define("x", "", "multi\nline `name` here");
    fs.define("A", "tab\there", "capital sorts first");
    // Flags print in byte order, so A comes before blueiris. Each help line is indented after a
    // tab, and non-empty defaults are Go-quoted, with the tab escaped and backslashes doubled. An
    // empty default adds no default part.
    EXPECT_EQ(fs.usage(),
              "Usage of run:\n"
              "  -A string\n"
              "    \tcapital sorts first (default \"tab\\there\")\n"
              "  -blueiris string\n"
              "    \tBlue Iris web server host:port (default: find it on this PC)\n"
              "  -dir string\n"
              "    \tstate folder (default \"C:\\\\ProgramData\\\\Velquor\\\\Sorvane\")\n"
              "  -hostname string\n"
              "    \tname shown in Headscale (default \"bi-pc\")\n"
              "  -x name\n"
              "    \tmulti\n"
              "    \tline name here\n");
}

TEST(Flags, ShortNamesAndUnnamedSetFollowGoLayout) {
    // An unnamed set prints a bare Usage: header.
    FlagSet fs("");
    // With an empty back-quoted name, the help of a one-letter flag goes on the same line after a
    // tab. A lone back quote marks no name, so w keeps string.
    fs.define("v", "", "an empty back-quoted name puts help on the same line ``");
    fs.define("w", "", "one `back quote only");
    EXPECT_EQ(fs.usage(),
              "Usage:\n"
              "  -v\tan empty back-quoted name puts help on the same line \n"
              "  -w string\n"
              "    \tone `back quote only\n");
}

}  // namespace
}  // namespace sv::cli
