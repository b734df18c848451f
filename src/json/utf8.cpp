/*
 * Checks and repairs UTF-8. validRuneLen measures one well-formed sequence at a byte offset.
 * validUTF8 scans a whole string with it and returns the string unchanged when every byte belongs
 * to a valid sequence. Otherwise each byte that starts no valid sequence is replaced by the three
 * UTF-8 bytes of the replacement character.
 */
#include <cstdint>

#include "json/json.h"
#include "json/utf8.h"

namespace sv::json {

// The caller must pass i < s.size(). The narrowed second-byte ranges reject forms that are too
// long or out of range: after 0xE0 the second byte must be at least 0xA0, so E0 9F 80 yields 0,
// and after 0xF4 it must be at most 0x8F.
std::size_t validRuneLen(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t n = s.size() - i;
    if (c < 0x80) return 1;
    if (c < 0xC2) return 0;
    if (c < 0xE0) return (n >= 2 && (b(i + 1) & 0xC0) == 0x80) ? 2 : 0;
    if (c < 0xF0) {
        if (n < 3) return 0;
        unsigned char c1 = b(i + 1);
        unsigned char lo = (c == 0xE0) ? 0xA0 : 0x80;
        unsigned char hi = (c == 0xED) ? 0x9F : 0xBF;
        if (c1 < lo || c1 > hi || (b(i + 2) & 0xC0) != 0x80) return 0;
        return 3;
    }
    if (c < 0xF5) {
        if (n < 4) return 0;
        unsigned char c1 = b(i + 1);
        unsigned char lo = (c == 0xF0) ? 0x90 : 0x80;
        unsigned char hi = (c == 0xF4) ? 0x8F : 0xBF;
        if (c1 < lo || c1 > hi || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80) return 0;
        return 4;
    }
    return 0;
}

std::string validUTF8(std::string_view s) {
    std::size_t i = 0;
    // Fast path: most text is valid.
    while (i < s.size()) {
        std::size_t n = validRuneLen(s, i);
        if (n == 0) break;
        i += n;
    }
    if (i == s.size()) return std::string(s);

    // Only the repair path copies. The valid prefix is taken as is, and each bad byte advances i
    // by one so that a following valid sequence is still kept: C3 41 becomes EF BF BD then 41.
    std::string out(s.substr(0, i));
    out.reserve(s.size() + 16);
    while (i < s.size()) {
        std::size_t n = validRuneLen(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace sv::json
