#pragma once
// Waiting for the Blue Iris service to reach a state during a restart: one
// status query a second, up to a time limit. The service manager calls stay
// in the Windows code; the timing lives here so it runs everywhere.
#include <chrono>
#include <functional>
#include <optional>

#include "util/result.h"

namespace sv {

// How long a restart waits for the service to stop, and then to run.
inline constexpr std::chrono::seconds kServiceWaitLimit{90};

struct ServiceWaitClock {
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::milliseconds)> sleep;  // empty: the thread sleeps
};

// Polls `state` (nothing when the query failed) until it gives `wanted`;
// fails with "Blue Iris didn't reach state <wanted> within <limit>" once the
// limit has passed.
Result<void> waitForState(const std::function<std::optional<unsigned long>()>& state, unsigned long wanted,
                          std::chrono::milliseconds limit, const ServiceWaitClock& clock = {});

}  // namespace sv
