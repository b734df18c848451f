#pragma once
// The program's arguments as UTF-8. On Windows they come from the UTF-16
// command line, never through the ANSI code page, so any folder name or host
// name survives.
#include <string>
#include <string_view>
#include <vector>

namespace sv::cli {

// The arguments after the program's own name.
std::vector<std::string> programArgs(int argc, char** argv);

// Splits a Windows command line into its arguments by the rules of Go's
// os.Args on Windows (the C runtime's rules, with "" inside quotes giving one
// quote): blanks and tabs separate, quotes group, 2n backslashes before a
// quote give n and the quote counts, 2n+1 give n and a literal quote, other
// backslashes are literal. The first element is the program.
std::vector<std::string> splitCommandLine(std::string_view cmd);

}  // namespace sv::cli
