#include "http/basic_auth.h"

#include <string_view>

namespace sv::http {

namespace {

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64 with padding, as Go's base64.StdEncoding decodes it: line
// breaks are skipped, padding is required, nothing may follow it.
std::optional<std::string> decodeBase64(std::string_view in) {
    std::string s;
    s.reserve(in.size());
    for (char c : in)
        if (c != '\r' && c != '\n') s.push_back(c);
    if (s.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(s.size() / 4 * 3);
    for (std::size_t i = 0; i < s.size(); i += 4) {
        bool last = i + 4 == s.size();
        int v[4];
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            char c = s[i + j];
            if (c == '=') {
                // Padding only at the end of the last quantum, after two or three symbols.
                if (!last || j < 2) return std::nullopt;
                v[j] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return std::nullopt;
            v[j] = base64Value(c);
            if (v[j] < 0) return std::nullopt;
        }
        unsigned n = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
        out.push_back(char(n >> 16));
        if (pad < 2) out.push_back(char(n >> 8 & 0xff));
        if (pad < 1) out.push_back(char(n & 0xff));
    }
    return out;
}

}  // namespace

std::optional<BasicCredentials> basicAuth(const Request& r) {
    std::string auth = r.headers.get("Authorization");
    constexpr std::string_view prefix = "Basic ";
    if (auth.size() < prefix.size() || !equalFold(std::string_view(auth).substr(0, prefix.size()), prefix))
        return std::nullopt;
    auto decoded = decodeBase64(std::string_view(auth).substr(prefix.size()));
    if (!decoded) return std::nullopt;
    auto colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

}  // namespace sv::http
