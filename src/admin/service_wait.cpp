/*
 * Polls a state query once a second until it gives the wanted value or the deadline passes. The
 * clock's now and sleep can be replaced, and an empty sleep makes the thread sleep itself.
 */
#include "admin/service_wait.h"

#include <string>
#include <thread>

#include "util/gofmt.h"

namespace sv {

Result<void> waitForState(const std::function<std::optional<unsigned long>()>& state, unsigned long wanted,
                          std::chrono::milliseconds limit, const ServiceWaitClock& clock) {
    using namespace std::chrono;
    const auto deadline = clock.now() + limit;
    // A zero or negative limit fails at once without querying the state.
    while (clock.now() < deadline) {
        if (auto s = state(); s && *s == wanted) return {};
        if (clock.sleep)
            clock.sleep(seconds(1));
        else
            std::this_thread::sleep_for(seconds(1));
    }
    return Error("Blue Iris didn't reach state " + std::to_string(wanted) + " within " + gofmt::duration(limit),
                 ErrorKind::Timeout);
}

}  // namespace sv
