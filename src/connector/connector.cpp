/*
 * Starts and tears down the connector. Start creates the state folder and starts an overlay node.
 * It then spawns tasks that find Blue Iris, accept phones on port 80, serve the admin API on port
 * 7782 and run the pusher. mu_ guards the node pointer and the Blue Iris address. The destructor
 * stops the tasks, closes the node and the listeners, and waits for every spawned task.
 */
#include "connector/connector.h"

#include <filesystem>

#include "http/server.h"
#include "overlay/program_node.h"
#include "push/pusher.h"
#include "util/make_dirs.h"
#include "util/utf8_path.h"

namespace sv {

namespace fs = std::filesystem;

Connector::~Connector() {
    // Requesting stop, then closing the node and the listeners, ends the loops that watch the
    // token and makes accept fail. Only after both can wait return.
    stopAll_.request_stop();
    Close();
    for (auto& l : listeners_) l->close();
    tasks_.wait();
}

Result<void> Connector::Start(std::stop_token ctx) {
    if (auto r = makeDirs(Dir); !r) return r;
    const fs::path dir = utf8Path(Dir);

    overlay::Config cfg{pathUtf8(dir / "tailnet"), Hostname, overlay::controlURL(), Logf};
    overlay::Factory make = NodeFactory ? NodeFactory : overlay::programNodeFactory();
    std::shared_ptr<overlay::Node> node = make(cfg);
    // A node that fails to start was never stored in server_, where Close would reach it, so it is
    // closed here.
    if (auto r = node->start(); !r) {
        node->close();
        return r.error();
    }
    {
        std::lock_guard lock(mu_);
        server_ = node;
    }

    // Links the caller's token to stopAll_, so stopping ctx stops the same tasks as the destructor
    // does.
    ctxLink_ = std::make_unique<std::stop_callback<std::function<void()>>>(
        ctx, std::function<void()>([this] { stopAll_.request_stop(); }));
    std::stop_token stop = stopAll_.get_token();
    tasks_.spawn([this, stop] { findBlueIris(stop); });

    auto relay = node->listen("tcp", ":80");
    if (!relay) return relay.error();
    std::shared_ptr<net::Listener> relayListener = std::move(*relay);
    listeners_.push_back(relayListener);
    tasks_.spawn([this, relayListener] { acceptPhones(relayListener); });

    auto admin = node->listen("tcp", ":7782");
    if (!admin) return admin.error();
    std::shared_ptr<net::Listener> adminListener = std::move(*admin);
    listeners_.push_back(adminListener);
    tasks_.spawn([this, adminListener] {
        http::ServerOptions opt;
        opt.readHeaderTimeout = std::chrono::seconds(10);
        (void)http::serve(*adminListener, adminHandler(), opt, tasks_);
    });

    sv::pusher& push = pusher();
    // The pusher gets the same stop token as findBlueIris, so either the destructor or ctx ends
    // it.
    tasks_.spawn([&push, stop] { push.run(stop); });
    return {};
}

void Connector::acceptPhones(std::shared_ptr<net::Listener> listener) {
    for (;;) {
        auto conn = listener->accept();
        if (!conn) return;  // the listener or the node closed: no more phones until a restart
        // The task takes ownership; std::function needs a copyable capture.
        net::Stream* phone = conn->release();
        if (!tasks_.spawn([this, phone] { pass(std::unique_ptr<net::Stream>(phone)); })) {
            // No thread left for it: drop this phone, keep accepting.
            phone->close();
            // Deleting here balances the release() above, since no task took the stream.
            delete phone;
        }
    }
}

void Connector::Close() {
    std::lock_guard lock(mu_);
    if (server_) {
        server_->close();
        // server_ is left null, so a second Close does nothing.
        server_.reset();
    }
}

std::shared_ptr<overlay::Node> Connector::node() {
    std::lock_guard lock(mu_);
    // Returns a copy of the shared pointer, so the caller keeps the node alive even if Close runs
    // meanwhile.
    return server_;
}

std::string Connector::blueIrisAddr() {
    std::lock_guard lock(mu_);
    return biAddr_;
}

}  // namespace sv
