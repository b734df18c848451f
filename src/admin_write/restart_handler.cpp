/*
 * Serves the Blue Iris restart route. It accepts POST only and needs the restart slot. It reads
 * the steady clock from writeClocks before and after the blocking restart, logs the elapsed time
 * rounded to whole seconds, and replies with the seconds cut toward zero.
 */
#include "admin/write_json.h"
#include "admin_write/clocks.h"
#include "admin_write/write_routes.h"
#include "http/error.h"
#include "util/gofmt.h"

namespace sv {

// Example: 2.5s gives r=0.5s and r+r is not below 1s, so d+m-r=3s. For -2.5s, r becomes 0.5s and
// d-m+r=-3s.
std::chrono::nanoseconds roundToSecond(std::chrono::nanoseconds d) {
    using namespace std::chrono;
    constexpr nanoseconds m = seconds(1);
    nanoseconds r = d % m;
    // C++ % keeps the dividend's sign, so r is zero or negative here; negating it gives the
    // distance to the whole second nearer zero.
    if (d < nanoseconds::zero()) {
        r = -r;
        if (r + r < m) return d + r;
        return d - m + r;
    }
    if (r + r < m) return d - r;
    return d + m - r;
}

void serveRestart(Connector& c, const http::Request& r, http::Response& w) {
    using namespace std::chrono;
    if (r.method != "POST") return http::replyError(w, "POST only", 405);
    if (!c.Slots.restartBlueIris) return http::replyError(w, "only on Windows", 501);

    auto& clock = writeClocks().steady;
    const auto start = clock();
    // Blocks for as long as the service takes to stop and start again.
    if (auto res = c.Slots.restartBlueIris(); !res) return http::replyError(w, res.error().text(), 500);
    if (c.Logf) c.Logf("Blue Iris restarted in " + gofmt::duration(roundToSecond(duration_cast<nanoseconds>(clock() - start))));
    const auto took = duration_cast<seconds>(clock() - start);  // truncated toward zero
    writeJSON(w, json::Value{{"restarted", true}, {"seconds", took.count()}});
}

}  // namespace sv
