#include <condition_variable>

#include "connector/connector.h"
#include "connector/probe.h"
#include "util/gofmt.h"

namespace sv {

const std::vector<int> blueIrisPorts = {81, 80, 8080, 8081, 82};

Result<std::string> FindBlueIris(const std::string& host, const std::vector<int>& ports) {
    for (int port : ports) {
        std::string address = host + ":" + std::to_string(port);
        if (IsBlueIris(address)) return address;
    }
    return Error("Blue Iris's web server didn't answer on ports " + gofmt::list(ports));
}

void Connector::findBlueIris(std::stop_token ctx) {
    const std::vector<int>& ports = probePorts_.empty() ? blueIrisPorts : probePorts_;
    std::mutex pauseMu;
    std::condition_variable_any pause;
    for (;;) {
        std::string found;
        std::string failure;
        // A configured address is probed alone; when it fails, no port scan follows.
        if (!BIAddr.empty()) {
            if (IsBlueIris(BIAddr))
                found = BIAddr;
            else
                failure = "no Blue Iris answer at " + BIAddr;
        } else {
            auto r = FindBlueIris("127.0.0.1", ports);
            if (r)
                found = *r;
            else
                failure = r.error().text();
        }
        {
            std::lock_guard lock(mu_);
            if (found.empty()) {
                // A failed cycle keeps the last address: Blue Iris may be back soon.
                if (failure != biErr_) Logf("Blue Iris: " + failure);
                biErr_ = failure;
            } else {
                if (found != biAddr_) Logf("Blue Iris web server at " + found);
                biAddr_ = found;
                biErr_.clear();
            }
        }
        std::unique_lock lock(pauseMu);
        // The predicate is always false, so the wait ends only at the timeout or when ctx is
        // stopped, which this overload wakes at once.
        pause.wait_for(lock, ctx, discoveryPause_, [] { return false; });
        if (ctx.stop_requested()) return;
    }
}

}  // namespace sv
