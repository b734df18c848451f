#pragma once
// Blue Iris logins that Blue Iris accepted, remembered for 5 minutes so that
// a phone's requests don't each cost a login handshake. Keyed by a digest of
// the credentials: the password itself is never kept.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sv {

// One remembered successful check.
struct loginOK {
    std::chrono::steady_clock::time_point at;
    bool admin = false;
};

class LoginCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kFresh{300};

    explicit LoginCache(Clock now = [] { return std::chrono::steady_clock::now(); })
        : now_(std::move(now)) {}

    // SHA-256 of user, 0x00, password, as 64 lowercase hex digits.
    static std::string key(std::string_view user, std::string_view password);

    // The admin flag of a fresh entry (no more than 300 s old), if any.
    std::optional<bool> fresh(const std::string& key);
    // Adds or replaces the entry for a login Blue Iris just accepted.
    void store(const std::string& key, bool admin);

    // The one cache of the process.
    static LoginCache& process();

private:
    Clock now_;
    std::mutex mu_;
    std::map<std::string, loginOK> entries_;
};

}  // namespace sv
