// Relay throughput: bytes per second from a phone socket through the
// connector's relay to Blue Iris, against a plain copy loop between the same
// kind of loopback sockets, in the same run. Prints both and the ratio.
#include <boost/asio.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

#include "connector/connector.h"
#include "fixtures/fake_blueiris.h"
#include "fixtures/fake_node.h"
#include "fixtures/temp_dir.h"
#include "net/tcp.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kBytes = std::size_t(1) << 30;  // per run

// Sends kBytes to `to` as a phone would (SINK protocol), waits for the count.
double pushThrough(const std::string& to) {
    auto s = sv::net::dialTcp(to, 5s);
    if (!s) {
        std::fprintf(stderr, "dial %s: %s\n", to.c_str(), s.error().text().c_str());
        std::exit(1);
    }
    auto& phone = **s;
    std::vector<char> buf(256 * 1024, 'x');
    auto t0 = std::chrono::steady_clock::now();
    (void)phone.write(std::string("SINK\n"));
    for (std::size_t sent = 0; sent < kBytes; sent += buf.size()) (void)phone.write(buf);
    (void)phone.closeWrite();
    char reply[64];
    std::string count;
    for (;;) {
        auto n = phone.read(reply);
        if (!n || *n == 0) break;
        count.append(reply, *n);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (std::stoull(count) != kBytes) {
        std::fprintf(stderr, "sink counted %s bytes, want %zu\n", count.c_str(), kBytes);
        std::exit(1);
    }
    return double(kBytes) / secs;
}

// The reference: a plain blocking copy loop between two sockets, both ways.
double plainCopy(const std::string& biAddr) {
    asio::io_context io;
    tcp::acceptor acc(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::string mid = "127.0.0.1:" + std::to_string(acc.local_endpoint().port());
    std::thread middle([&] {
        tcp::socket phone(io), bi(io);
        acc.accept(phone);
        auto colon = biAddr.rfind(':');
        bi.connect(tcp::endpoint(asio::ip::make_address(biAddr.substr(0, colon)),
                                 static_cast<unsigned short>(std::stoi(biAddr.substr(colon + 1)))));
        auto copy = [](tcp::socket& from, tcp::socket& to) {
            std::vector<char> buf(64 * 1024);
            boost::system::error_code ec;
            for (;;) {
                std::size_t n = from.read_some(asio::buffer(buf), ec);
                if (ec) break;
                asio::write(to, asio::buffer(buf.data(), n), ec);
                if (ec) break;
            }
            to.shutdown(tcp::socket::shutdown_send, ec);
        };
        std::thread up([&] { copy(phone, bi); });
        copy(bi, phone);
        up.join();
    });
    double rate = pushThrough(mid);
    middle.join();
    return rate;
}

double relay(const std::string& biAddr) {
    auto node = std::make_shared<sv::testing::FakeNode>();
    sv::Connector c;
    c.Dir = sv::testing::tempDir("bench").string();
    c.BIAddr = biAddr;
    c.Logf = [](std::string_view) {};
    c.NodeFactory = sv::testing::factoryFor(node);
    std::stop_source ctx;
    if (!c.Start(ctx.get_token())) std::exit(1);
    while (c.blueIrisAddr().empty()) std::this_thread::sleep_for(10ms);
    double rate = pushThrough(node->loopbackAddr(80));
    ctx.request_stop();
    c.Close();
    return rate;
}

}  // namespace

int main() {
    sv::testing::FakeBlueIris bi;
    // Alternate and keep the best of three of each, to damp noise on a busy machine.
    double bestPlain = 0, bestRelay = 0;
    for (int i = 0; i < 3; ++i) {
        bestPlain = std::max(bestPlain, plainCopy(bi.addr()));
        bestRelay = std::max(bestRelay, relay(bi.addr()));
    }
    std::printf("plain copy: %.1f MB/s\n", bestPlain / 1e6);
    std::printf("relay:      %.1f MB/s\n", bestRelay / 1e6);
    std::printf("ratio:      %.3f (goal: at least 0.9)\n", bestRelay / bestPlain);
}
