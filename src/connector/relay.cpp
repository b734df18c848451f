#include <system_error>
#include <thread>
#include <vector>

#include "connector/connector.h"
#include "net/tcp.h"

namespace sv {

namespace {

// Copies until the source ends or fails, or a write fails, then ends the
// destination's sending side so its reader sees the end of the stream.
void copyThenHalfClose(net::Stream& from, net::Stream& to) {
    std::vector<char> buf(64 * 1024);
    for (;;) {
        auto n = from.read(buf);
        if (!n || *n == 0) break;
        if (!to.write(std::span<const char>(buf.data(), *n))) break;
    }
    (void)to.closeWrite();
}

}  // namespace

void Connector::pass(std::unique_ptr<net::Stream> phone) {
    std::string address;
    {
        std::lock_guard lock(mu_);
        address = biAddr_;
        ++conns_;
    }
    if (address.empty()) {
        Logf("phone connected, but Blue Iris wasn't found on this PC");
        phone->close();
        return;
    }
    auto dialed = net::dialTcp(address, std::chrono::seconds(10));
    if (!dialed) {
        Logf("Blue Iris at " + address + ": " + dialed.error().text());
        phone->close();
        return;
    }
    std::unique_ptr<net::Stream> bi = std::move(*dialed);

    // Each direction ends on its own; both connections close only when both
    // have ended.
    std::thread upstream;
    try {
        upstream = std::thread([&] { copyThenHalfClose(*phone, *bi); });
    } catch (const std::system_error&) {
        bi->close();
        phone->close();
        return;
    }
    copyThenHalfClose(*bi, *phone);
    upstream.join();
    bi->close();
    phone->close();
}

}  // namespace sv
