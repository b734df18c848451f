#pragma once
// The overlay node as the connector uses it: exactly the operations the
// connector needs of an embedded member of the overlay network. The program's
// node is the tsnet binding; tests use a double over loopback sockets.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "log/log.h"
#include "net/stream.h"
#include "util/result.h"

namespace sv::overlay {

// What the node is configured with before it starts; nothing is contacted
// until start().
struct Config {
    std::string dir;         // state folder of the node (identity and login)
    std::string hostname;    // host name registered at the coordination server
    std::string controlURL;  // base URL of the coordination server
    LogFunc logf;            // both of the node's log streams, line by line
};

struct PeerStatus {
    std::string hostName;             // as the peer asked to be called
    std::string dnsName;              // the name the coordination server assigned
    std::vector<std::string> ips;     // overlay addresses, in the order given
    bool online = false;
    std::string relay;                // relay region code of the peer's home relay
    std::string curAddr;              // "ip:port" of the direct path; empty while relayed
};

struct NodeStatus {
    std::string backendState;         // "NeedsLogin", "Running", ...
    std::string authURL;              // pairing URL while a login is pending
    std::vector<std::string> ips;     // own overlay addresses, IPv4 first as given
    std::string userLoginName;        // login name of the node's user; empty if unknown
    std::vector<PeerStatus> peers;
};

class Node {
public:
    virtual ~Node() = default;

    // Brings the node up once; later calls return the first result and do
    // nothing else. Without a valid login it begins the interactive login at
    // once, so status() reports the pairing URL.
    virtual Result<void> start() = 0;
    // network "tcp", address ":" + port: listens on the node's overlay
    // addresses only.
    virtual Result<std::unique_ptr<net::Listener>> listen(const std::string& network,
                                                          const std::string& address) = 0;
    // The node's status, peers included, within the time limit.
    virtual Result<NodeStatus> status(std::chrono::milliseconds timeLimit) = 0;
    // A connection to an overlay peer "ip:port"; fails for addresses that are
    // not overlay peers, when the time limit passes, or when stop is requested.
    virtual Result<std::unique_ptr<net::Stream>> dial(std::stop_token stop, const std::string& network,
                                                      const std::string& address,
                                                      std::chrono::milliseconds timeLimit) = 0;
    // Leaves the network; listeners close, pending accepts fail. Safe before
    // start, after a failed start, and more than once.
    virtual void close() = 0;
};

// Makes an unstarted node from its configuration.
using Factory = std::function<std::unique_ptr<Node>(const Config&)>;

}  // namespace sv::overlay
