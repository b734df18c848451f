// Status page renders per second while the node waits to be paired: every
// render takes a snapshot, encodes the QR code, draws and compresses the PNG.
#include <benchmark/benchmark.h>

#include "connector/connector.h"
#include "fixtures/fake_node.h"
#include "fixtures/temp_dir.h"
#include "page/status_server.h"

// The snapshot waits for login with an authURL set, so every render has a pairing link to encode
// and includes the QR and PNG work.
static void BM_StatusPageWithPairingURL(benchmark::State& state) {
    auto node = std::make_shared<sv::testing::FakeNode>();
    sv::overlay::NodeStatus st;
    st.backendState = "NeedsLogin";
    st.authURL = "https://hs.velquor.net/register/hskey-authreq-Xq3vT9pLm2Nc8RbW5yKd7HjA";
    node->setStatus(st);
    sv::Connector c;
    c.Dir = sv::testing::tempDir("bench-page").string();
    c.Hostname = "bi-bench";
    c.BIAddr = "127.0.0.1:1";
    c.Logf = [](std::string_view) {};
    c.NodeFactory = sv::testing::factoryFor(node);
    std::stop_source ctx;
    // If Start fails, the benchmark is skipped, so no renders of a connector that isn't running
    // are timed.
    if (!c.Start(ctx.get_token())) {
        state.SkipWithError("start failed");
        return;
    }
    // The handler and the request are built once, outside the loop, so only the render is timed;
    // each iteration writes into a fresh Response.
    auto handler = sv::statusHandler(c);
    sv::http::Request req;
    req.method = "GET";
    req.path = "/";
    req.target = "/";
    req.host = "127.0.0.1:7781";
    for (auto _ : state) {
        sv::http::Response w;
        handler(req, w);
        benchmark::DoNotOptimize(w.body.data());
    }
    // kIsRate divides the iteration count by elapsed time, giving renders per second; with
    // UseRealTime that time is wall-clock.
    state.counters["renders/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    ctx.request_stop();
    c.Close();
}
BENCHMARK(BM_StatusPageWithPairingURL)->UseRealTime();

BENCHMARK_MAIN();
