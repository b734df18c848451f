// The connector embedded with the program's real overlay node, for the
// network tests: the push server client's road to "velquor-push" and the
// close of a running connector.
//
//   overlay_embedded -dir D -hostname H [-log FILE] [-timeout SECONDS]
//
// Prints "authurl URL" when the node waits to be paired (the test registers
// it), then one "ok ..." or "FAIL ..." line per check. Exit status 0 when all
// checks passed.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "connector/connector.h"
#include "overlay/program_node.h"

using namespace std::chrono_literals;

namespace {

int failures = 0;

void check(const std::string& name, bool ok, const std::string& detail = "") {
    std::cout << (ok ? "ok " : "FAIL ") << name << (detail.empty() ? "" : ": " + detail) << std::endl;
    if (!ok) ++failures;
}

std::string readAll(sv::net::Stream& s) {
    std::string out;
    char buf[4096];
    for (;;) {
        auto n = s.read(buf);
        if (!n || *n == 0) return out;
        out.append(buf, *n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> flags;
    for (int i = 1; i + 1 < argc; i += 2) flags[std::string(argv[i]).substr(1)] = argv[i + 1];
    const std::string dir = flags["dir"];
    if (dir.empty()) {
        std::cerr << "usage: overlay_embedded -dir D -hostname H [-log FILE] [-timeout SECONDS]\n";
        return 2;
    }
    const auto timeout = std::chrono::seconds(std::stoi(flags.count("timeout") ? flags["timeout"] : "90"));
    std::mutex logMu;
    std::ofstream logFile;
    if (flags.count("log")) logFile.open(flags["log"], std::ios::app);
    sv::LogFunc logf = [&](std::string_view line) {
        std::lock_guard lock(logMu);
        if (logFile) logFile << line << '\n' << std::flush;
    };

    {  // A node that never started closes quietly, twice, and then refuses to start.
        sv::overlay::Config cfg{(std::filesystem::path(dir) / "unstarted").string(), "unstarted",
                                sv::overlay::controlURL(), logf};
        auto node = sv::overlay::programNodeFactory()(cfg);
        node->close();
        node->close();
        auto r = node->start();
        check("close before start, twice", !r.ok() && !std::filesystem::exists(cfg.dir),
              r.ok() ? "start after close succeeded" : r.error().text());
    }

    {  // Close racing start: both return, and the node stays closed.
        for (int i = 0; i < 3; ++i) {
            sv::overlay::Config cfg{(std::filesystem::path(dir) / ("race" + std::to_string(i))).string(),
                                    "race" + std::to_string(i), sv::overlay::controlURL(), logf};
            auto node = sv::overlay::programNodeFactory()(cfg);
            auto started = std::async(std::launch::async, [&] { return node->start().ok(); });
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
            auto closed = std::async(std::launch::async, [&] { node->close(); });
            bool done = started.wait_for(30s) == std::future_status::ready &&
                        closed.wait_for(30s) == std::future_status::ready;
            auto st = node->status(1s);
            check("close racing start, round " + std::to_string(i), done && !st.ok());
        }
    }

    sv::Connector c;
    c.Dir = dir;
    c.Hostname = flags.count("hostname") ? flags["hostname"] : "bi-embedded";
    c.BIAddr = "127.0.0.1:1";
    c.Logf = logf;
    std::stop_source stop;
    if (auto r = c.Start(stop.get_token()); !r) {
        check("start", false, r.error().text());
        return 1;
    }

    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool printedURL = false;
    sv::Status st;
    while (std::chrono::steady_clock::now() < deadline) {
        st = c.Status();
        if (st.State == "Running" && !st.IP.empty()) break;
        if (st.State == "NeedsLogin" && !st.PairURL.empty() && !printedURL) {
            std::cout << "authurl " << st.PairURL << std::endl;
            printedURL = true;
        }
        std::this_thread::sleep_for(200ms);
    }
    check("running", st.State == "Running", st.State + " " + st.Error);
    if (st.State != "Running") return 1;

    {  // The push server client's road: the peer named exactly "velquor-push",
       // dialled at its first address, through the connector's own node.
        std::shared_ptr<sv::overlay::Node> node = c.node();
        std::string addr;
        while (addr.empty() && std::chrono::steady_clock::now() < deadline) {
            auto ns = node->status(3s);
            if (ns)
                for (const auto& p : ns->peers)
                    if (p.hostName == "velquor-push" && !p.ips.empty()) addr = p.ips.front() + ":80";
            if (addr.empty()) std::this_thread::sleep_for(200ms);
        }
        check("velquor-push found by host name", !addr.empty(), addr);
        if (!addr.empty()) {
            auto conn = node->dial(stop.get_token(), "tcp", addr, 10s);
            std::string reply;
            if (conn) {
                std::string req = "GET / HTTP/1.0\r\n\r\n";
                (void)(*conn)->write({req.data(), req.size()});
                reply = readAll(**conn);
            }
            check("velquor-push dialled", conn.ok() && reply.find("hello from velquor-push") != std::string::npos,
                  conn.ok() ? reply.substr(0, reply.find('\r')) : conn.error().text());
        }
        // A cancelled dial ends at once with Canceled.
        std::stop_source cancelled;
        cancelled.request_stop();
        auto conn = node->dial(cancelled.get_token(), "tcp", addr.empty() ? "100.64.0.1:80" : addr, 10s);
        check("cancelled dial", !conn.ok() && conn.error().is(sv::ErrorKind::Canceled),
              conn.ok() ? "connected" : conn.error().text());
        // An address of no peer is refused, never tried on the host network.
        conn = node->dial(std::stop_token{}, "tcp", "127.0.0.1:8080", 5s);
        check("dial of a non-peer refused", !conn.ok() && conn.error().is(sv::ErrorKind::NotFound),
              conn.ok() ? "connected" : conn.error().text());
    }

    {  // Close: a pending accept on the node fails, the snapshot says "Stopped".
        std::shared_ptr<sv::overlay::Node> node = c.node();
        auto ln = node->listen("tcp", ":8099");
        check("listen", ln.ok(), ln.ok() ? (*ln)->addr() : ln.error().text());
        if (ln.ok()) {
            std::shared_ptr<sv::net::Listener> listener = std::move(*ln);
            auto pending = std::async(std::launch::async, [listener] { return listener->accept().ok(); });
            std::this_thread::sleep_for(300ms);
            c.Close();
            bool ended = pending.wait_for(30s) == std::future_status::ready;
            check("pending accept fails after Close", ended && !pending.get());
            auto again = listener->accept();
            check("accept after Close fails", !again.ok());
        } else {
            c.Close();
        }
        c.Close();
        st = c.Status();
        check("snapshot after Close", st.State == "Stopped", st.State);
        auto late = node->listen("tcp", ":8100");
        check("listen after Close fails", !late.ok());
        auto s = node->status(3s);
        check("status after Close fails", !s.ok());
    }
    stop.request_stop();
    return failures == 0 ? 0 : 1;
}
