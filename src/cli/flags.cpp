/*
 * Implements FlagSet. define stores each flag with its default copied into its current value,
 * parse overwrites those values from the arguments, value reads them back, and usage prints each
 * flag in name order. parse sets rest_ where it stopped on every return, whether Parsed, Help or
 * Error. Only string flags exist, so every flag consumes a value.
 */
#include "cli/flags.h"

#include "util/gofmt.h"

namespace sv::cli {

void FlagSet::define(std::string name, std::string defaultValue, std::string usage) {
    // value starts as the default, so value() gives the default even when parse never sets the
    // flag.
    Flag f{defaultValue, std::move(usage), defaultValue};
    flags_.insert_or_assign(std::move(name), std::move(f));
}

std::string FlagSet::value(std::string_view name) const {
    const auto it = flags_.find(name);
    return it == flags_.end() ? std::string() : it->second.value;
}

ParseResult FlagSet::parse(const std::vector<std::string>& args) {
    using Status = ParseResult::Status;
    std::size_t i = 0;
    auto fail = [&](std::string text) {
        rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        return ParseResult{Status::Error, std::move(text)};
    };
    while (i < args.size()) {
        const std::string& s = args[i];
        // For example, "run", "-" and "x" all stop parsing without an error, and the argument
        // stays in rest_.
        if (s.size() < 2 || s[0] != '-') break;  // a non-flag or a lone "-"
        std::size_t minuses = 1;
        if (s[1] == '-') {
            minuses = 2;
            if (s.size() == 2) {  // "--" ends the flags
                ++i;
                break;
            }
        }
        std::string name = s.substr(minuses);
        // This refuses forms such as "---x" and "-=x".
        if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
        ++i;

        bool hasValue = false;
        std::string value;
        // For example, "-dir=C:\x" gives name dir and value C:\x. "-dir=" gives an empty value
        // that still counts as given.
        if (const auto eq = name.find('=', 1); eq != std::string::npos) {
            value = name.substr(eq + 1);
            hasValue = true;
            name.resize(eq);
        }

        const auto it = flags_.find(name);
        if (it == flags_.end()) {
            // -help and -h give Help only while no flag of that name is defined.
            if (name == "help" || name == "h") {
                rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
                return ParseResult{Status::Help, ""};
            }
            return fail("flag provided but not defined: -" + name);
        }
        // A string flag always takes a value, the next argument if need be,
        // even when that looks like a flag.
        if (!hasValue && i < args.size()) {
            // For example, "-dir -hostname" sets dir to "-hostname" and goes on after it.
            value = args[i++];
            hasValue = true;
        }
        // Reached only when the flag is the last argument and has no "=".
        if (!hasValue) return fail("flag needs an argument: -" + name);
        it->second.value = std::move(value);
    }
    rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return ParseResult{};
}

std::string FlagSet::usage() const {
    std::string out = name_.empty() ? "Usage:\n" : "Usage of " + name_ + ":\n";
    for (const auto& [name, f] : flags_) {
        // A back-quoted word in the help text names the value; otherwise the
        // type does.
        std::string valueName = "string";
        std::string help = f.usage;
        // For example, help "state `folder`" shows the value name folder and the help "state
        // folder".
        if (const auto open = help.find('`'); open != std::string::npos) {
            if (const auto close = help.find('`', open + 1); close != std::string::npos) {
                valueName = help.substr(open + 1, close - open - 1);
                help = help.substr(0, open) + valueName + help.substr(close + 1);
            }
        }
        std::string line = "  -" + name;
        if (!valueName.empty()) line += " " + valueName;
        // The help stays on the flag's line only for "  -x" with no value name, which takes a
        // one-letter flag whose help has an empty back-quoted word. Every other flag continues on
        // the next line.
        line += line.size() <= 4 ? "\t" : "\n    \t";
        for (char c : help) {
            if (c == '\n') {
                line += "\n    \t";
            } else {
                line += c;
            }
        }
        // An empty default prints no suffix, so -blueiris shows no "(default ...)".
        if (!f.defaultValue.empty()) line += " (default " + gofmt::quote(f.defaultValue) + ")";
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace sv::cli
