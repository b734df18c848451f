/*
 * Formats log lines with a local date and time prefix and writes them to standard error. Each line
 * is built in full before the lock is taken, so concurrent callers never interleave within a line.
 */
#include "log/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "util/local_time.h"

namespace sv {

std::string formatLogLine(std::chrono::system_clock::time_point when, std::string_view message) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    const std::tm tm = localTime(t);
    char prefix[32];
    // strftime returns 0 when the text does not fit, leaving only the message. A four-digit year
    // gives a 20-byte prefix, well within the 32.
    const std::size_t n = std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &tm);
    std::string line;
    line.reserve(n + message.size() + 1);
    line.append(prefix, n);
    line.append(message);
    if (message.empty() || message.back() != '\n') line += '\n';
    return line;
}

void logToStderr(std::string_view message) {
    // Many tasks log at once; each line goes out whole, in one write.
    static std::mutex mu;
    const std::string line = formatLogLine(std::chrono::system_clock::now(), message);
    std::lock_guard lock(mu);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace sv
