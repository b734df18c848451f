// Serves the admin router on a loopback port for bench/admin_bench.sh: a
// connector on a node double with a settled status, a fake Blue Iris for the
// first login check, and the same server options as the admin port. Prints
// the address, then serves until standard input closes.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "connector/connector.h"
#include "fixtures/eventually.h"
#include "fixtures/fake_blueiris.h"
#include "fixtures/fake_node.h"
#include "fixtures/temp_dir.h"
#include "http/server.h"
#include "net/tcp.h"

int main() {
    using namespace std::chrono_literals;
    sv::testing::FakeBlueIris bi({{"admin", "secret", true}});

    auto node = std::make_shared<sv::testing::FakeNode>();
    sv::overlay::NodeStatus st;
    st.backendState = "Running";
    st.ips = {"100.64.0.5", "fd7a:115c:a1e0::5"};
    st.userLoginName = "site1";
    node->setStatus(st);

    sv::Connector c;
    c.Dir = sv::testing::tempDir("bench-admin").string();
    c.Hostname = "bi-bench";
    c.BIAddr = bi.addr();
    c.Logf = [](std::string_view) {};
    c.NodeFactory = sv::testing::factoryFor(node);
    std::stop_source ctx;
    if (auto r = c.Start(ctx.get_token()); !r) {
        std::fprintf(stderr, "start: %s\n", r.error().text().c_str());
        return 1;
    }
    if (!sv::testing::eventually([&] { return !c.blueIrisAddr().empty(); })) {
        std::fprintf(stderr, "the fake Blue Iris was not found\n");
        return 1;
    }

    auto l = sv::net::listenTcp("127.0.0.1:0");
    if (!l) {
        std::fprintf(stderr, "listen: %s\n", l.error().text().c_str());
        return 1;
    }
    std::unique_ptr<sv::net::Listener> listener = std::move(*l);
    sv::TaskGroup tasks;
    sv::http::ServerOptions opt;
    opt.readHeaderTimeout = 10s;
    std::thread loop([&] { (void)sv::http::serve(*listener, c.adminHandler(), opt, tasks); });

    std::printf("%s\n", listener->addr().c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    std::fprintf(stderr, "Blue Iris requests during the run: %d\n", bi.requests());
    listener->close();
    loop.join();
    ctx.request_stop();
    c.Close();
    tasks.wait();
    return 0;
}
