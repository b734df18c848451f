#pragma once
// The push worker's object: the registered phones and the saved Blue Iris
// login (kept in "push.json"), the alert poller's memory, and the client of
// the push server on the overlay network.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "json/json.h"
#include "push/push_state.h"
#include "push/push_types.h"
#include "util/result.h"

namespace sv {

class Connector;

// One entry of Blue Iris's alert list.
struct biAlert {
    std::string Camera;
    std::string Path;
    std::string Memo;
    double Date = 0;  // Unix seconds
};

// The alert text of a memo such as "person:87%,car:65%": "Person, car";
// "Motion" when it names nothing.
std::string what(std::string_view memo);

// "9:05 PM": the alert's time of day in the PC's time zone.
std::string clock12(std::int64_t unixSeconds);

// The host name, and the coordination server's name for it, that the push
// server must both carry.
inline constexpr const char* kPushServerName = "velquor-push";

class pusher {
public:
    using Clock = std::chrono::system_clock;
    using Sender = std::function<Result<pushResults>(std::stop_token, const std::vector<pushPush>&)>;

    // Made by Connector::pusher(); reads the state file.
    pusher(Connector& owner, std::string statePath);
    pusher(const pusher&) = delete;
    pusher& operator=(const pusher&) = delete;

    // The state file. The caller of save and find holds mu.
    void load();
    void save();
    int find(std::string_view token) const;

    // The worker: one poll every tick until ctx ends.
    void run(std::stop_token ctx);
    Result<void> poll(std::stop_token ctx);
    std::vector<pushPush> match(std::vector<biAlert> alerts);
    // One Blue Iris command with the worker's session; the reply's "data" goes to out.
    Result<void> bi(std::stop_token ctx, json::Value command, const std::function<Result<void>(const json::Members&)>& out);
    Result<std::string> login(std::stop_token ctx, const std::string& address);

    // The push server client (the default `send`) and what is done with its answer.
    Result<pushResults> sendToServer(std::stop_token ctx, const std::vector<pushPush>& pushes);
    void handleResults(const pushResults& results);

    Connector& c;
    const std::string path;

    std::mutex mu;
    pushState st;                                // mu
    std::map<std::string, std::int64_t> last;    // mu: "token|camera" -> time of the last alert pushed
    std::set<std::string> seen;                  // mu: alert paths of the previous poll
    std::int64_t since = 0;                      // mu: the alert cursor, Unix seconds
    std::map<std::string, std::string> names;    // poll task only: camera display names
    Clock::time_point named{};                   // poll task only: when names was fetched
    std::string session;                         // mu: the worker's Blue Iris session

    // Fixed after creation; tests replace them before the worker starts.
    Sender send;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    std::chrono::milliseconds tick{std::chrono::seconds(5)};
    std::chrono::seconds namesFor{600};     // how long a camera list is used
    std::chrono::milliseconds serverTimeLimit{std::chrono::seconds(30)};

    static constexpr std::size_t kBatch = 50;
    static constexpr std::int64_t kThrottle = 60;  // seconds between alerts per phone and camera
};

}  // namespace sv
