// Push worker figures:
//  - match: 10,000 alerts against 50 phones of 200 cameras each (alerts
//    matched per second, notifications made per run);
//  - one poll from an alert in the fake Blue Iris to the push server's
//    receipt over loopback (login done once; the alert list, the match, the
//    push and its answer every time). The worker polls every 5 s, so a real
//    alert waits up to one period more before this begins.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "connector/connector.h"
#include "fixtures/blueiris_alerts.h"
#include "fixtures/eventually.h"
#include "fixtures/fake_blueiris.h"
#include "fixtures/fake_push_server.h"
#include "fixtures/temp_dir.h"
#include "push/protect.h"
#include "push/pusher.h"

namespace {

using namespace sv;

constexpr std::int64_t T0 = 1797382800;
constexpr int kPhones = 50, kCameras = 200, kAlerts = 10000;

std::string camera(int i) { return "cam" + std::to_string(i); }

// 64 hexadecimal digits that differ from the first digit on, as real tokens do.
std::string token(int i) {
    static const char* hex = "0123456789abcdef";
    std::string t;
    std::uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(i + 1);
    for (int k = 0; k < 64; ++k) {
        t += hex[x >> 60];
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    }
    return t;
}

void addPhones(sv::pusher& p) {
    const char* modes[] = {"off", "ai", "all"};
    std::lock_guard lock(p.mu);
    for (int i = 0; i < kPhones; ++i) {
        PushPhone ph;
        ph.Token = token(i);
        ph.Name = "phone " + std::to_string(i);
        ph.Site = "site-1";
        ph.SiteName = i % 2 ? "Home" : "";
        for (int k = 0; k < kCameras; ++k) ph.Cameras[camera(k)] = modes[(i + k) % 3];
        p.st.Phones.push_back(std::move(ph));
    }
}

void BM_Match(benchmark::State& state) {
    Connector c;
    c.Dir = sv::testing::tempDir("bench-push-match").string();
    c.Logf = [](std::string_view) {};
    sv::pusher& p = c.pusher();
    addPhones(p);
    // One alert per second on the cameras in turn: each camera's alerts are
    // 200 s apart, so the throttle lets all of them through.
    std::vector<biAlert> alerts;
    for (int i = 0; i < kAlerts; ++i)
        alerts.push_back({camera(i % kCameras), "@" + std::to_string(1000 + i), i % 4 ? "person:90%,car:51%" : "",
                          static_cast<double>(T0 + i)});
    std::size_t made = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(p.mu);
            p.seen.clear();
            p.last.clear();
            p.since = T0;
        }
        auto out = p.match(alerts);
        made = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kAlerts);
    state.counters["pushes_per_run"] = static_cast<double>(made);
}
BENCHMARK(BM_Match)->Unit(benchmark::kMillisecond);

void BM_AlertToPushServer(benchmark::State& state) {
    sv::testing::FakeBlueIris bi{{{"viewer", "pw", false}}};
    sv::testing::BlueIrisAlerts alerts{bi, {{"viewer", "pw", false}}};
    sv::testing::FakePushServer server;
    auto node = std::make_shared<sv::testing::RoutedNode>();
    overlay::NodeStatus st;
    st.backendState = "Running";
    st.peers = {sv::testing::peer("velquor-push", "velquor-push.sorvane.test.", {"100.64.0.9"})};
    node->setStatus(st);
    node->route("100.64.0.9:80", server.addr());

    Connector c;
    c.Dir = sv::testing::tempDir("bench-push-road").string();
    c.Logf = [](std::string_view) {};
    c.BIAddr = bi.addr();
    c.NodeFactory = sv::testing::factoryFor(node);
    sv::pusher& p = c.pusher();
    p.tick = std::chrono::hours(1);  // polled by hand below
    p.since = T0;
    std::stop_source ctx;
    if (!c.Start(ctx.get_token()) || !sv::testing::eventually([&] { return !c.blueIrisAddr().empty(); })) {
        state.SkipWithError("the connector did not start");
        return;
    }
    {
        std::string login = std::string("viewer") + '\0' + "pw";
        auto sealed = dpapi(login, true);
        if (!sealed) {
            state.SkipWithError("can't protect the login");
            return;
        }
        PushPhone ph;
        ph.Token = std::string(32, 'b');
        ph.Site = "site-1";
        ph.Cameras = {{"Front", "all"}};
        std::lock_guard lock(p.mu);
        p.st.Login = *sealed;
        p.st.Phones.push_back(ph);
    }
    std::int64_t n = 0;
    for (auto _ : state) {
        // Each alert one minute after the last (clear of the throttle), with
        // the clock set to it.
        std::int64_t at = T0 + 60 * ++n;
        p.now = [at] { return pusher::Clock::time_point(std::chrono::seconds(at)); };
        alerts.add({"Front", "@" + std::to_string(n), "person:80%", at});
        auto r = p.poll(ctx.get_token());
        if (!r) {
            state.SkipWithError(("poll: " + r.error().text()).c_str());
            break;
        }
    }
    if (server.pushes().size() != static_cast<std::size_t>(n)) state.SkipWithError("a push went missing");
    ctx.request_stop();
}
BENCHMARK(BM_AlertToPushServer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
