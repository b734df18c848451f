#pragma once
// The one running connector: its overlay node, Blue Iris discovery, the relay
// of phone connections and the status snapshot.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "admin/login_cache.h"
#include "admin/platform.h"
#include "http/headers.h"
#include "http/router.h"
#include "json/json.h"
#include "log/log.h"
#include "net/stream.h"
#include "overlay/overlay_node.h"
#include "util/result.h"
#include "util/tasks.h"

namespace sv {

class pusher;
struct SetReply;

// One peer of the overlay network as the status page lists it.
struct Peer {
    std::string Name;
    std::string IP;
    bool Online = false;
    std::string Path;
};

// A point-in-time record of the running connector.
struct Status {
    std::string State;
    std::string PairURL;
    std::string IP;
    std::string Hostname;
    std::string User;
    std::string BIAddr;
    std::string BIError;
    std::vector<Peer> Phones;
    std::int64_t Conns = 0;
    std::string Error;
};

// The snapshot as JSON, in the field order above; empty optional fields left out.
json::Ordered toJSON(const Status& s);

class Connector {
public:
    // Set by the builder before Start, fixed afterwards.
    std::string Dir;
    std::string Hostname;
    std::string BIAddr;
    LogFunc Logf;
    // Makes the overlay node; empty means the program's own node.
    overlay::Factory NodeFactory;

    Connector() = default;
    Connector(const Connector&) = delete;
    Connector& operator=(const Connector&) = delete;
    ~Connector();

    // Starts the overlay node and the connector's tasks; called once. `ctx`
    // bounds discovery and the push worker.
    Result<void> Start(std::stop_token ctx);
    // Closes the overlay node if it runs. Safe before Start and twice.
    void Close();
    // A fresh snapshot; takes up to 3 seconds for the node's status query.
    sv::Status Status();

    // The node, shared so that a reader can use it after releasing the lock.
    std::shared_ptr<overlay::Node> node();
    std::string blueIrisAddr();

    // Relays one phone connection to Blue Iris and closes it.
    void pass(std::unique_ptr<net::Stream> phone);
    // The discovery loop; returns when ctx ends.
    void findBlueIris(std::stop_token ctx);

    // The Windows operations of the admin API; empty slots off Windows.
    // Tests put their own doubles here.
    Platform Slots = platformSlots();
    // Blue Iris logins checked by the admin guard; tests give their own.
    LoginCache* Logins = &LoginCache::process();

    // The router of the admin port.
    http::Handler adminHandler();
    // Lets a request through to `next` only with Basic credentials that Blue
    // Iris accepts (as an administrator when `admin`).
    http::Handler requireBlueIris(http::Handler next, bool admin);
    // The settings write, backups, restore and restart routes.
    void addWriteHandlers(http::Router& inner);
    // Checks the values against the writable settings, backs the key up and
    // writes them; the reply names the backup and the values before and after.
    Result<SetReply> setRegistry(const std::string& path, const DWordValues& values);
    // The folder of the .reg backups taken before settings writes.
    std::string backupDir();
    // Backup file names, newest first.
    std::vector<std::string> backups();

    // The push worker's object, created on first use.
    sv::pusher& pusher();
    // The phone registration endpoints, behind the any-login guard.
    http::Handler pushHandler();
    void pushRegister(const http::Request& r, http::Response& w);

    // Tests probe their own ports with a short pause.
    void setDiscovery(std::vector<int> ports, std::chrono::milliseconds pause) {
        probePorts_ = std::move(ports);
        discoveryPause_ = pause;
    }

private:
    void acceptPhones(std::shared_ptr<net::Listener> listener);

    std::vector<int> probePorts_;
    std::chrono::milliseconds discoveryPause_{std::chrono::seconds(60)};

    // Ends the tasks of Start when the caller's context ends or the connector
    // is destroyed.
    std::stop_source stopAll_;
    std::unique_ptr<std::stop_callback<std::function<void()>>> ctxLink_;
    std::vector<std::shared_ptr<net::Listener>> listeners_;

    std::mutex mu_;
    std::shared_ptr<overlay::Node> server_;
    std::string biAddr_;
    std::string biErr_;
    std::int64_t conns_ = 0;

    std::once_flag pushOnce_;
    std::shared_ptr<sv::pusher> push_;

    TaskGroup tasks_;
};

// Ports on this PC where Blue Iris's web server is looked for, in this order.
extern const std::vector<int> blueIrisPorts;

// Probes host:port for each port in order; the first that answers like Blue
// Iris wins.
Result<std::string> FindBlueIris(const std::string& host, const std::vector<int>& ports);

}  // namespace sv

namespace sv {
// Serves the status page on 127.0.0.1:7781; returns only when serving fails.
Error ServeStatus(Connector& c);
}  // namespace sv
