#include "admin/cmdline_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv {
namespace {

// The documented splitting rules of CommandLineToArgvW and the C runtime:
// the program name up to the next quote (or blank), then blank-separated
// arguments where 2n backslashes and a quote give n backslashes and toggle
// quoting, 2n+1 backslashes and a quote give n backslashes and a quote, and
// other backslashes stay as they are.
std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    std::string prog;
    if (i < line.size() && line[i] == '"') {
        ++i;
        while (i < line.size() && line[i] != '"') prog += line[i++];
        if (i < line.size()) ++i;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') prog += line[i++];
    }
    out.push_back(prog);
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < line.size()) {
            char c = line[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                std::size_t n = 0;
                while (i < line.size() && line[i] == '\\') ++n, ++i;
                if (i < line.size() && line[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(n, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        out.push_back(arg);
    }
    return out;
}

TEST(QuoteArg, Forms) {
    struct Case {
        std::string arg, want;
    } cases[] = {
        {"export", "export"},
        {"/reg:64", "/reg:64"},
        {"", "\"\""},
        // Backslashes stay single where no quote follows them.
        {"HKLM\\SOFTWARE\\Perspective Software\\Blue Iris",
         "\"HKLM\\SOFTWARE\\Perspective Software\\Blue Iris\""},
        {"C:\\dir\\", "C:\\dir\\"},
        // ...but are doubled before the closing quote.
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"a b\\\\", "\"a b\\\\\\\\\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"\"", "\"\\\"\""},
        {"tab\there", "\"tab\there\""},
        {"line\nfeed", "\"line\nfeed\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteArg(c.arg), c.want) << c.arg;
    }
}

TEST(QuoteArg, EveryShortArgumentRoundTrips) {
    // Every string of up to 6 characters over the characters the rules care
    // about, three at a time on one command line.
    const std::string alphabet = "a \t\\\"";
    std::vector<std::string> all = {""};
    for (std::size_t from = 0, len = 1; len <= 6; ++len) {
        std::size_t to = all.size();
        for (std::size_t i = from; i < to; ++i) {
            for (char c : alphabet) all.push_back(all[i] + c);
        }
        from = to;
    }
    const std::string prog = "C:\\Program Files\\x\\reg.exe";
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::vector<std::string> args = {all[i], all[(i * 7) % all.size()], all[all.size() - 1 - i]};
        auto line = commandLine(prog, args);
        auto back = splitCommandLine(line);
        std::vector<std::string> want = {prog};
        want.insert(want.end(), args.begin(), args.end());
        ASSERT_EQ(back, want) << line;
    }
}

TEST(CommandLine, ProgramOnlyEnclosed) {
    EXPECT_EQ(commandLine("C:\\Windows\\system32\\reg.exe", {"export", "HKLM\\A B", "C:\\x y\\b.reg", "/y"}),
              "\"C:\\Windows\\system32\\reg.exe\" export \"HKLM\\A B\" \"C:\\x y\\b.reg\" /y");
    EXPECT_EQ(commandLine("C:\\p.exe", {}), "\"C:\\p.exe\"");
}

}  // namespace
}  // namespace sv
