/*
 * Decodes one UTF-8 sequence at a time and copies text with each bad byte replaced. valid returns
 * an unchanged copy when nothing is bad; otherwise it keeps the good prefix and re-decodes the
 * rest.
 */
#include "util/utf8.h"

namespace sv::utf8 {

Rune decode(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t n;
    char32_t r, min;
    // C0 and C1 are never accepted as leads because they could only start overlong forms, and F5
    // and up would pass U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, r = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, r = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, r = b0 & 0x07, min = 0x10000;
    } else {
        return {0xFFFD, 1, false};
    }
    if (s.size() < n) return {0xFFFD, 1, false};
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1, false};
        r = (r << 6) | (b & 0x3F);
    }
    // min rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800, so it counts as one
    // invalid byte.
    if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {0xFFFD, 1, false};
    return {r, n, true};
}

std::string valid(std::string_view s) {
    std::size_t i = 0;
    // Fast path: most text is valid.
    while (i < s.size()) {
        Rune r = decode(s.substr(i));
        if (!r.valid) break;
        i += r.width;
    }
    if (i == s.size()) return std::string(s);

    std::string out(s.substr(0, i));
    out.reserve(s.size() + 16);
    while (i < s.size()) {
        Rune r = decode(s.substr(i));
        if (r.valid)
            out.append(s.substr(i, r.width));
        else
            out += "\xEF\xBF\xBD";
        i += r.width;
    }
    return out;
}

}  // namespace sv::utf8
