// An overlay peer for the network tests and the demo: a second tsnet node
// through the program's own binding, playing a phone or the push server.
//
//   overlay_peer login  -dir D -hostname H            prints "authurl URL", waits for Running, prints "running IP"
//   overlay_peer status -dir D -hostname H            prints the node's status as JSON
//   overlay_peer relay  -dir D -hostname H -to IP:80 [-hold S]  byte checks through the connector's
//                                                     relay, then "holding" and S more seconds up
//   overlay_peer get    -dir D -hostname H -to IP:PORT [-path P] [-method M] [-body B] [-user U -password PW]
//                                                     one HTTP request (GET by default), prints the reply
//   overlay_peer serve  -dir D -hostname H [-port 80]  answers each connection with "HTTP/1.0 200" and its name
//   overlay_peer pull   -dir D -hostname H -to IP:PORT [-bytes N] [-runs K]
//                                                     K timed downloads of N bytes ("SEND N"), one rate line each
//   overlay_peer push   -dir D -hostname H [-port 80] [-deadfile F]
//                                                     a push server: answers POST /v1/send, prints
//                                                     "push <unix ms> <body>" per request; tokens listed
//                                                     in F (one a line, read per request) are reported dead
//   overlay_peer find   -dir D -hostname H -name N [-port 80]  looks N up by host name, dials its first address
//
// Every command takes -log FILE for the node's log lines (default: none) and
// -timeout SECONDS (default 60). Exit status 0 when the command succeeded.
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "overlay/program_node.h"
#include "overlay/tsnet_node.h"
#include "util/base64.h"

using namespace std::chrono_literals;
using sv::overlay::NodeStatus;

namespace {

struct Args {
    std::string cmd;
    std::map<std::string, std::string> flags;
    std::string get(const std::string& k, const std::string& def = "") const {
        auto it = flags.find(k);
        return it == flags.end() ? def : it->second;
    }
};

int fail(const std::string& msg) {
    std::cout << "FAIL " << msg << std::endl;
    return 1;
}

std::string statusJSON(const NodeStatus& st) {
    nlohmann::json j;
    j["backendState"] = st.backendState;
    j["authURL"] = st.authURL;
    j["ips"] = st.ips;
    j["userLoginName"] = st.userLoginName;
    j["peers"] = nlohmann::json::array();
    for (const auto& p : st.peers)
        j["peers"].push_back({{"hostName", p.hostName},
                              {"dnsName", p.dnsName},
                              {"ips", p.ips},
                              {"online", p.online},
                              {"relay", p.relay},
                              {"curAddr", p.curAddr}});
    return j.dump();
}

class Peer {
public:
    explicit Peer(const Args& a) : timeout_(std::chrono::seconds(std::stoi(a.get("timeout", "60")))) {
        std::string logPath = a.get("log");
        if (!logPath.empty()) log_.open(logPath, std::ios::app);
        sv::overlay::Config cfg{a.get("dir"), a.get("hostname", "phone"), sv::overlay::controlURL(),
                                [this](std::string_view line) {
                                    std::lock_guard lock(mu_);
                                    if (log_) log_ << line << '\n' << std::flush;
                                }};
        node_ = sv::overlay::programNodeFactory()(cfg);
    }
    ~Peer() { node_->close(); }

    sv::overlay::Node& node() { return *node_; }

    // Polls the status until pred holds or the time limit passes.
    template <class Pred>
    sv::Result<NodeStatus> waitFor(Pred pred) {
        auto end = std::chrono::steady_clock::now() + timeout_;
        sv::Error last("timed out");
        while (std::chrono::steady_clock::now() < end) {
            auto st = node_->status(3s);
            if (st.ok() && pred(*st)) return st;
            if (!st.ok()) last = st.error();
            std::this_thread::sleep_for(200ms);
        }
        return sv::Error("timed out waiting; last error: " + last.text());
    }

    sv::Result<void> startRunning() {
        if (auto r = node_->start(); !r) return r.error();
        auto st = waitFor([](const NodeStatus& s) { return s.backendState == "Running" && !s.ips.empty(); });
        if (!st) return st.error();
        return {};
    }

    // Dials once the address belongs to a peer the node knows.
    sv::Result<std::unique_ptr<sv::net::Stream>> dialWhenPeer(const std::string& addr) {
        std::string ip = addr.substr(0, addr.rfind(':'));
        auto st = waitFor([&](const NodeStatus& s) {
            for (const auto& p : s.peers)
                for (const auto& pip : p.ips)
                    if (pip == ip) return true;
            return false;
        });
        if (!st) return st.error();
        return node_->dial(std::stop_token{}, "tcp", addr, 10s);
    }

private:
    std::mutex mu_;
    std::ofstream log_;
    std::chrono::seconds timeout_;
    std::unique_ptr<sv::overlay::Node> node_;
};

sv::Result<void> writeAll(sv::net::Stream& s, const std::string& data) { return s.write({data.data(), data.size()}); }

// Reads until the other side ends its sending side.
sv::Result<std::string> readAll(sv::net::Stream& s) {
    std::string out;
    char buf[16384];
    for (;;) {
        auto n = s.read(buf);
        if (!n) return n.error();
        if (*n == 0) return out;
        out.append(buf, *n);
    }
}

std::string pattern(std::size_t n, std::size_t from = 0) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char((from + i) % 251);
    return s;
}

int cmdLogin(Peer& p) {
    if (auto r = p.node().start(); !r) return fail("start: " + r.error().text());
    auto st = p.waitFor([](const NodeStatus& s) { return !s.authURL.empty() || s.backendState == "Running"; });
    if (!st) return fail(st.error().text());
    if (st->backendState != "Running") std::cout << "authurl " << st->authURL << std::endl;
    st = p.waitFor([](const NodeStatus& s) { return s.backendState == "Running" && !s.ips.empty(); });
    if (!st) return fail(st.error().text());
    std::cout << "running " << st->ips.front() << std::endl;
    return 0;
}

int cmdStatus(Peer& p) {
    if (auto r = p.node().start(); !r) return fail("start: " + r.error().text());
    auto st = p.node().status(5s);
    if (!st) return fail(st.error().text());
    std::cout << statusJSON(*st) << std::endl;
    return 0;
}

// The byte checks of a phone connection through the relay to a fake Blue
// Iris that speaks the ECHO / SEND / SINK line protocol.
// Timed downloads from a fake Blue Iris that streams ("SEND n"): prints
// "rate <bytes/s>" per run, for the benchmarks.
int cmdPull(Peer& p, const std::string& to, std::size_t bytes, int runs) {
    if (auto r = p.startRunning(); !r) return fail("not running: " + r.error().text());
    for (int i = 0; i < runs; ++i) {
        auto c = p.dialWhenPeer(to);
        if (!c) return fail("dial " + to + ": " + c.error().text());
        auto t0 = std::chrono::steady_clock::now();
        if (auto w = writeAll(**c, "SEND " + std::to_string(bytes) + "\n"); !w) return fail(w.error().text());
        std::size_t got = 0;
        std::vector<char> buf(256 * 1024);
        for (;;) {
            auto n = (*c)->read(buf);
            if (!n) return fail("read: " + n.error().text());
            if (*n == 0) break;
            got += *n;
        }
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        (void)(*c)->closeWrite();
        if (got != bytes) return fail("got " + std::to_string(got) + " of " + std::to_string(bytes) + " bytes");
        std::printf("rate %.0f bytes %zu seconds %.3f\n", got / secs, got, secs);
        std::fflush(stdout);
    }
    return 0;
}

volatile std::sig_atomic_t stopping = 0;

// Keeps the node up (so that it is listed online) until SIGTERM or `seconds`.
void hold(int seconds) {
    std::cout << "holding" << std::endl;
    std::signal(SIGTERM, [](int) { stopping = 1; });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stopping && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100ms);
}

int cmdRelay(Peer& p, const std::string& to, int holdSeconds) {
    if (auto r = p.startRunning(); !r) return fail("not running: " + r.error().text());
    int failures = 0;
    auto check = [&](const std::string& name, bool ok, const std::string& detail = "") {
        std::cout << (ok ? "ok " : "FAIL ") << name << (detail.empty() ? "" : ": " + detail) << std::endl;
        if (!ok) ++failures;
    };

    {  // Bytes both ways unchanged; the phone's half-close reaches Blue Iris,
       // whose half-close comes back.
        auto c = p.dialWhenPeer(to);
        if (!c) return fail("dial " + to + ": " + c.error().text());
        std::string payload = pattern(300000);
        auto w = writeAll(**c, "ECHO\n");
        std::string got;
        std::thread reader([&] {
            auto r = readAll(**c);
            if (r) got = *r;
        });
        w = writeAll(**c, payload);
        auto cw = (*c)->closeWrite();
        reader.join();
        check("echo", w.ok() && cw.ok() && got == payload,
              "sent " + std::to_string(payload.size()) + " got " + std::to_string(got.size()));
    }
    {  // Blue Iris half-closes first: the phone reads the end, then still writes.
        auto c = p.dialWhenPeer(to);
        if (!c) return fail("dial: " + c.error().text());
        auto w = writeAll(**c, "SEND 100000\n");
        auto got = readAll(**c);
        check("send", w.ok() && got.ok() && *got == pattern(100000),
              got.ok() ? std::to_string(got->size()) + " bytes" : got.error().text());
        auto late = writeAll(**c, "after end");
        check("write after server half-close", late.ok(), late.ok() ? "" : late.error().text());
        (void)(*c)->closeWrite();
        auto rest = readAll(**c);
        check("end after both half-closes", rest.ok() && rest->empty());
    }
    {  // The phone half-closes; Blue Iris counts everything and answers.
        auto c = p.dialWhenPeer(to);
        if (!c) return fail("dial: " + c.error().text());
        std::string payload = pattern(250000, 7);
        auto w = writeAll(**c, "SINK\n");
        if (w) w = writeAll(**c, payload);
        auto cw = (*c)->closeWrite();
        auto got = readAll(**c);
        check("sink", w.ok() && cw.ok() && got.ok() && *got == std::to_string(payload.size()) + "\n",
              got.ok() ? *got : got.error().text());
    }
    {  // Deadlines: a read with nothing to read times out, the connection
       // still works once the deadline is gone; close from another thread
       // wakes a waiting read.
        auto c = p.dialWhenPeer(to);
        if (!c) return fail("dial: " + c.error().text());
        auto w = writeAll(**c, "ECHO\n");
        char buf[64];
        (*c)->setDeadline(sv::net::Clock::now() + 300ms);
        auto r = (*c)->read(buf);
        check("read past the deadline", w.ok() && !r.ok() && r.error().is(sv::ErrorKind::Timeout),
              r.ok() ? "read " + std::to_string(*r) : r.error().text());
        (*c)->setDeadline(std::nullopt);
        w = writeAll(**c, "ping");
        std::string got;
        while (w.ok() && got.size() < 4) {
            auto n = (*c)->read(buf);
            if (!n || *n == 0) break;
            got.append(buf, *n);
        }
        check("usable after the deadline is removed", got == "ping", got);
        auto waiting = std::async(std::launch::async, [&] { return (*c)->read(buf).ok(); });
        std::this_thread::sleep_for(200ms);
        (*c)->close();
        bool woke = waiting.wait_for(10s) == std::future_status::ready;
        check("close wakes a waiting read", woke && !waiting.get());
    }
    if (failures == 0 && holdSeconds > 0) hold(holdSeconds);
    return failures == 0 ? 0 : 1;
}

int cmdGet(Peer& p, const Args& a) {
    std::string to = a.get("to"), body = a.get("body");
    if (auto r = p.startRunning(); !r) return fail("not running: " + r.error().text());
    auto c = p.dialWhenPeer(to);
    if (!c) return fail("dial " + to + ": " + c.error().text());
    std::string req = a.get("method", "GET") + " " + a.get("path", "/") + " HTTP/1.0\r\nHost: " + to +
                      "\r\nConnection: close\r\n";
    if (!a.get("user").empty()) req += "Authorization: Basic " + sv::base64(a.get("user") + ":" + a.get("password")) + "\r\n";
    if (!body.empty()) req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    auto w = writeAll(**c, req + "\r\n" + body);
    if (!w) return fail("write: " + w.error().text());
    auto reply = readAll(**c);
    if (!reply) return fail("read: " + reply.error().text());
    std::cout << *reply << std::endl;
    return reply->rfind("HTTP/1.", 0) == 0 ? 0 : 1;
}

// Serves HTTP on the overlay port until SIGTERM: each connection gets a
// thread of its own that answers it with reply(connection).
int serveUntilTerm(Peer& p, const std::string& port,
                   const std::function<void(sv::net::Stream&)>& reply) {
    if (auto r = p.startRunning(); !r) return fail("not running: " + r.error().text());
    auto ln = p.node().listen("tcp", ":" + port);
    if (!ln) return fail("listen: " + ln.error().text());
    std::cout << "serving " << (*ln)->addr() << std::endl;
    std::signal(SIGTERM, [](int) { stopping = 1; });
    std::thread watcher([&] {
        while (!stopping) std::this_thread::sleep_for(100ms);
        (*ln)->close();
    });
    for (;;) {
        auto c = (*ln)->accept();
        if (!c) break;
        std::thread([c = std::move(*c), reply]() mutable {
            reply(*c);
            c->close();
        }).detach();
    }
    stopping = 1;
    watcher.join();
    return 0;
}

void writeHttpReply(sv::net::Stream& c, const std::string& contentType, const std::string& body) {
    (void)writeAll(c, "HTTP/1.0 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body);
}

int cmdServe(Peer& p, const std::string& port, const std::string& name) {
    return serveUntilTerm(p, port, [name](sv::net::Stream& c) {
        char buf[4096];
        (void)c.read(buf);  // the request; its content does not matter
        writeHttpReply(c, "text/plain", "hello from " + name + "\n");
    });
}

long long unixMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Reads one HTTP request with a Content-Length body; "" when the connection
// ends first.
std::string readRequestBody(sv::net::Stream& c) {
    std::string in;
    char buf[16384];
    std::size_t end = std::string::npos, want = 0;
    for (;;) {
        if (end == std::string::npos && (end = in.find("\r\n\r\n")) != std::string::npos) {
            std::string head = in.substr(0, end);
            for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            auto at = head.find("content-length:");
            want = at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
            end += 4;
        }
        if (end != std::string::npos && in.size() >= end + want) return in.substr(end, want);
        auto n = c.read(buf);
        if (!n || *n == 0) return "";
        in.append(buf, *n);
    }
}

// The push server's side of the exchange: every push succeeds unless its
// token is listed in the dead file.
std::string pushReply(const std::string& body, const std::string& deadFile) {
    std::set<std::string> dead;
    std::ifstream in(deadFile);
    for (std::string t; std::getline(in, t);) dead.insert(t);
    auto req = nlohmann::json::parse(body, nullptr, false);
    nlohmann::json results = nlohmann::json::array();
    if (req.is_object() && req["pushes"].is_array())
        for (const auto& push : req["pushes"]) {
            std::string token = push.value("token", "");
            bool gone = dead.count(token) > 0;
            results.push_back({{"token", token}, {"ok", !gone}, {"dead", gone}, {"reason", gone ? "gone" : ""}});
        }
    return nlohmann::json{{"results", results}, {"limited", 0}}.dump();
}

int cmdPush(Peer& p, const std::string& port, const std::string& deadFile) {
    return serveUntilTerm(p, port, [deadFile](sv::net::Stream& c) {
        static std::mutex outMu;  // one output line at a time
        std::string body = readRequestBody(c);
        long long ms = unixMillis();
        {
            std::lock_guard lock(outMu);
            std::cout << "push " << ms << " " << body << std::endl;
        }
        writeHttpReply(c, "application/json", pushReply(body, deadFile));
    });
}

// The push server client's road: the peer whose host name is exactly `name`,
// dialled at its first address.
int cmdFind(Peer& p, const std::string& name, const std::string& port) {
    if (auto r = p.startRunning(); !r) return fail("not running: " + r.error().text());
    auto st = p.waitFor([&](const NodeStatus& s) {
        for (const auto& peer : s.peers)
            if (peer.hostName == name && !peer.ips.empty()) return true;
        return false;
    });
    if (!st) return fail("no peer named " + name + ": " + st.error().text());
    std::string addr;
    for (const auto& peer : st->peers)
        if (peer.hostName == name) addr = peer.ips.front() + ":" + port;
    std::cout << "found " << name << " at " << addr << std::endl;
    auto c = p.node().dial(std::stop_token{}, "tcp", addr, 10s);
    if (!c) return fail("dial " + addr + ": " + c.error().text());
    auto w = writeAll(**c, "GET / HTTP/1.0\r\n\r\n");
    auto reply = readAll(**c);
    if (!w || !reply) return fail("exchange failed");
    std::cout << *reply << std::endl;
    return reply->find("hello from " + name) != std::string::npos ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: overlay_peer login|status|relay|get|serve|push|pull|find -dir D -hostname H ...\n";
        return 2;
    }
    Args a;
    a.cmd = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        if (k.rfind("-", 0) != 0) {
            std::cerr << "bad flag " << k << "\n";
            return 2;
        }
        a.flags[k.substr(1)] = argv[i + 1];
    }
    if (a.get("dir").empty()) {
        std::cerr << "-dir is required\n";
        return 2;
    }
    Peer p(a);
    if (a.cmd == "login") return cmdLogin(p);
    if (a.cmd == "status") return cmdStatus(p);
    if (a.cmd == "relay") return cmdRelay(p, a.get("to"), std::stoi(a.get("hold", "0")));
    if (a.cmd == "get") return cmdGet(p, a);
    if (a.cmd == "push") return cmdPush(p, a.get("port", "80"), a.get("deadfile"));
    if (a.cmd == "serve") return cmdServe(p, a.get("port", "80"), a.get("hostname", "phone"));
    if (a.cmd == "pull")
        return cmdPull(p, a.get("to"), std::stoull(a.get("bytes", "134217728")), std::stoi(a.get("runs", "3")));
    if (a.cmd == "find") return cmdFind(p, a.get("name"), a.get("port", "80"));
    std::cerr << "unknown command " << a.cmd << "\n";
    return 2;
}
