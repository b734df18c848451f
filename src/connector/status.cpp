/*
 * Builds the connector's status snapshot and its JSON form. Connector::Status copies the discovery
 * results and connection count under mu_. Outside the lock it then starts and queries the overlay
 * node, which can take seconds. toJSON writes the snapshot's fields in a fixed order.
 */
#include "connector/connector.h"

#include "util/trim.h"

namespace sv {

namespace {

// Empty strings leave the key out, so optional fields disappear from the JSON.
void putIfSet(json::Ordered& o, const char* key, const std::string& v) {
    if (!v.empty()) o[key] = v;
}

}  // namespace

sv::Status Connector::Status() {
    sv::Status s;
    std::shared_ptr<overlay::Node> node;
    {
        std::lock_guard lock(mu_);
        s.Hostname = Hostname;
        // The copy keeps the node alive through the slow calls below without holding mu_.
        node = server_;
        s.BIAddr = biAddr_;
        s.BIError = biErr_;
        s.Conns = conns_;
    }
    if (!node) {
        s.State = "Stopped";
        return s;
    }
    // Starting is idempotent: a running node answers at once, a failed one
    // repeats its failure.
    if (auto r = node->start(); !r) {
        // On failure State stays empty, but the discovery fields and count are already filled.
        s.Error = r.error().text();
        return s;
    }
    auto st = node->status(std::chrono::seconds(3));
    if (!st) {
        s.Error = st.error().text();
        return s;
    }
    s.State = st->backendState;
    s.PairURL = st->authURL;
    if (!st->ips.empty()) s.IP = st->ips.front();
    s.User = st->userLoginName;
    for (const auto& p : st->peers) {
        Peer row;
        row.Name = p.hostName;
        if (!p.ips.empty()) row.IP = p.ips.front();
        row.Online = p.online;
        row.Path = trimSpace(p.curAddr.empty() ? "relay " + p.relay : "direct " + p.curAddr);
        s.Phones.push_back(std::move(row));
    }
    return s;
}

json::Ordered toJSON(const Status& s) {
    json::Ordered o;
    o["state"] = s.State;
    putIfSet(o, "pairUrl", s.PairURL);
    putIfSet(o, "ip", s.IP);
    o["hostname"] = s.Hostname;
    putIfSet(o, "site", s.User);
    putIfSet(o, "blueIris", s.BIAddr);
    putIfSet(o, "blueIrisError", s.BIError);
    // Starting from an empty array means "phones" is written as [] rather than null when there are
    // no peers.
    json::Ordered phones = json::Ordered::array();
    for (const auto& p : s.Phones)
        phones.push_back(json::Ordered{{"name", p.Name}, {"ip", p.IP}, {"online", p.Online}, {"path", p.Path}});
    o["phones"] = std::move(phones);
    o["connections"] = s.Conns;
    putIfSet(o, "error", s.Error);
    return o;
}

}  // namespace sv
