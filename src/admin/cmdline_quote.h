#pragma once
// Windows command lines: one string that the started program splits back into
// its arguments by the standard rules (CommandLineToArgvW, the C runtime's
// start-up code). Text stays UTF-8 here; only ASCII characters matter to the
// rules, so the conversion to UTF-16 can come after.
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// One argument, quoted so that the standard parser gives it back unchanged:
// left as it is when it holds no blank, tab, line feed, vertical tab or
// double quote and isn't empty; otherwise in double quotes, each double quote
// escaped with a backslash and the backslashes in front of it, or in front
// of the closing quote, doubled.
std::string quoteArg(std::string_view arg);

// The program path followed by each argument quoted, separated by blanks.
// The parser reads the program path by a rule of its own (up to the next
// double quote, no escapes), so it is only enclosed in double quotes.
std::string commandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace sv
