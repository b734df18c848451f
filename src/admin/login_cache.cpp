/*
 * Keys are SHA-256 digests of the credentials; the map is read and written under the mutex, and
 * the clock is called outside it.
 */
#include "admin/login_cache.h"

#include "util/digest.h"

namespace sv {

std::string LoginCache::key(std::string_view user, std::string_view password) {
    std::string material;
    material.reserve(user.size() + 1 + password.size());
    material.append(user);
    // The 0x00 separator keeps user "ab" with password "c" apart from user "a" with password "bc".
    material.push_back('\0');
    material.append(password);
    return sha256Hex(material);
}

std::optional<bool> LoginCache::fresh(const std::string& key) {
    std::optional<loginOK> entry;
    {
        std::lock_guard lock(mu_);
        auto it = entries_.find(key);
        if (it != entries_.end()) entry = it->second;
    }
    // A stale entry counts as absent but stays in the map until that key is stored again.
    if (!entry || now_() - entry->at > kFresh) return std::nullopt;
    return entry->admin;
}

void LoginCache::store(const std::string& key, bool admin) {
    loginOK entry{now_(), admin};
    std::lock_guard lock(mu_);
    entries_[key] = entry;
}

LoginCache& LoginCache::process() {
    static LoginCache cache;
    return cache;
}

}  // namespace sv
