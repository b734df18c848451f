// The push server client: notifications go to the overlay peer "velquor-push"
// as one POST of {"pushes":[...]}; tokens it reports dead are forgotten.
#include "connector/connector.h"
#include "http/client.h"
#include "push/pusher.h"
#include "util/gofmt.h"
#include "util/trim.h"

namespace sv {

namespace {

// Any member can claim a host name; the name the coordination server assigned
// (the first label of the DNS name) is unique, so both must be the push server's.
bool isPushServer(const overlay::PeerStatus& p) {
    if (p.hostName != kPushServerName) return false;
    std::string_view dns = p.dnsName;
    return dns.substr(0, dns.find('.')) == kPushServerName;
}

}  // namespace

Result<pushResults> pusher::sendToServer(std::stop_token ctx, const std::vector<pushPush>& pushes) {
    std::shared_ptr<overlay::Node> node = c.node();
    if (!node) return Error("not on the Velquor network");
    if (auto r = node->start(); !r) return r.error();
    auto st = node->status(serverTimeLimit);
    if (!st) return st.error();
    std::string address;
    for (const auto& p : st->peers)
        if (isPushServer(p) && !p.ips.empty()) address = p.ips.front();
    if (address.empty()) return Error("the push server isn't reachable on the Velquor network");
    if (address.find(':') != std::string::npos) address = "[" + address + "]";

    http::ClientOptions opt;
    opt.timeLimit = serverTimeLimit;
    opt.maxBodyBytes = 1 << 20;
    opt.dialer = [node](std::stop_token stop, const std::string& hostPort, std::chrono::milliseconds limit) {
        return node->dial(stop, "tcp", hostPort, limit);
    };
    http::ClientRequest req;
    req.method = "POST";
    req.url = "http://" + address + "/v1/send";
    req.headers.set("Content-Type", "application/json");
    req.body = encodePushes(pushes);
    auto res = http::send(opt, req, ctx);
    if (!res) return res.error();
    if (res->status != 200) return Error(std::to_string(res->status) + " " + trimSpace(res->body));
    auto reply = decodePushReply(res->body);
    if (!reply) return reply.error();
    if (reply->limited > 0 && c.Logf)
        c.Logf("push: " + std::to_string(reply->limited) + " dropped by the push server's limit");
    return std::move(reply->results);
}

void pusher::handleResults(const pushResults& results) {
    if (!results) return;
    std::lock_guard lock(mu);
    bool removed = false;
    for (const auto& r : *results) {
        if (!r.Dead) continue;
        int i = find(r.Token);
        if (i < 0) continue;
        if (c.Logf) c.Logf("push: forgetting " + gofmt::quote(st.Phones[i].Name) + " (" + r.Reason + ")");
        st.Phones.erase(st.Phones.begin() + i);
        removed = true;
    }
    if (removed) save();
}

}  // namespace sv
