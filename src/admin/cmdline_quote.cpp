#include "admin/cmdline_quote.h"

namespace sv {

std::string quoteArg(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(arg);
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // 2n+1 backslashes and the quote read back as n backslashes and a quote.
            out.append(2 * backslashes + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled, or they would escape it.
    out.append(2 * backslashes, '\\');
    out += '"';
    return out;
}

std::string commandLine(std::string_view program, const std::vector<std::string>& args) {
    std::string out = "\"";
    out += program;
    out += '"';
    for (const auto& a : args) {
        out += ' ';
        out += quoteArg(a);
    }
    return out;
}

}  // namespace sv
