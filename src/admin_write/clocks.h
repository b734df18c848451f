#pragma once
// The clocks of the settings routes: the wall clock names backups, the
// steady clock times a Blue Iris restart. Tests replace them.
#include <chrono>
#include <functional>

namespace sv {

struct WriteClocks {
    std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
    std::function<std::chrono::steady_clock::time_point()> steady = [] { return std::chrono::steady_clock::now(); };
};

// The process-wide clocks; only tests change them, while nothing is served.
WriteClocks& writeClocks();

}  // namespace sv
