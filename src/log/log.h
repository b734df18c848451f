#pragma once
// The one log function of the program. Every operator-facing message is one
// call with the finished message text; the sink turns it into one line.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace sv {

using LogFunc = std::function<void(std::string_view message)>;

// "2026/12/15 21:57:43 message\n": local date and time, then the message, with
// a line feed added when the message has none.
std::string formatLogLine(std::chrono::system_clock::time_point when, std::string_view message);

// The console's standard logger: one whole line per call to standard error.
void logToStderr(std::string_view message);

}  // namespace sv
