/*
 * Parses Basic credentials from a request. The scheme prefix is matched without regard to case,
 * the rest is base64-decoded, and the result is split at the first colon.
 */
#include "http/basic_auth.h"

#include <string_view>

#include "util/base64.h"

namespace sv::http {

std::optional<BasicCredentials> basicAuth(const Request& r) {
    std::string auth = r.headers.get("Authorization");
    constexpr std::string_view prefix = "Basic ";
    if (auth.size() < prefix.size() || !equalFold(std::string_view(auth).substr(0, prefix.size()), prefix))
        return std::nullopt;
    auto decoded = base64Decode(std::string_view(auth).substr(prefix.size()));
    if (!decoded) return std::nullopt;
    auto colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    // Splitting at the first colon lets the password hold colons: "a:b:c" gives user "a" and
    // password "b:c".
    return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

}  // namespace sv::http
