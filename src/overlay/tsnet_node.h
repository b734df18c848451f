#pragma once
// The overlay node over tailscale.com/tsnet, through the Go binding built as
// a C archive (overlay/). Each object of the binding is an integer handle.
#include <memory>

#include "overlay/overlay_node.h"

namespace sv::overlay {

class TsnetNode : public Node {
public:
    // Nothing is contacted until start(); the state lives in cfg.dir.
    explicit TsnetNode(const Config& cfg);
    ~TsnetNode() override;
    TsnetNode(const TsnetNode&) = delete;
    TsnetNode& operator=(const TsnetNode&) = delete;

    Result<void> start() override;
    Result<std::unique_ptr<net::Listener>> listen(const std::string& network, const std::string& address) override;
    Result<NodeStatus> status(std::chrono::milliseconds timeLimit) override;
    Result<std::unique_ptr<net::Stream>> dial(std::stop_token stop, const std::string& network,
                                              const std::string& address,
                                              std::chrono::milliseconds timeLimit) override;
    void close() override;

    struct LogTarget;

private:
    std::unique_ptr<LogTarget> log_;
    long long handle_ = 0;
};

}  // namespace sv::overlay
