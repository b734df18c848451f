#include "defaults.h"

#include <cstdlib>
#include <string_view>

#include "hostname.h"
#include "util/winpath.h"

namespace sv {
namespace {

// One UTF-8 rune of s, or a single invalid byte (valid false).
struct Rune {
    char32_t r;
    std::size_t width;
    bool valid;
};

Rune nextRune(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t n;
    char32_t r, min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, r = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, r = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, r = b0 & 0x07, min = 0x10000;
    } else {
        return {0, 1, false};
    }
    if (s.size() < n) return {0, 1, false};
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return {0, 1, false};
        r = (r << 6) | (b & 0x3F);
    }
    if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {0, 1, false};
    return {r, n, true};
}

// The ASCII letter or digit that a rune lower-cases to, or 0. Besides A-Z only
// two runes lower-case into ASCII: U+0130 (dotted capital I) and U+212A
// (Kelvin sign).
char lowerAlnum(char32_t r) {
    if (r >= 'A' && r <= 'Z') return static_cast<char>(r - 'A' + 'a');
    if ((r >= 'a' && r <= 'z') || (r >= '0' && r <= '9')) return static_cast<char>(r);
    if (r == 0x0130) return 'i';
    if (r == 0x212A) return 'k';
    return 0;
}

}  // namespace

std::string defaultDirFrom(const std::string& programData) {
    const std::string base = programData.empty() ? std::string("C:\\ProgramData") : programData;
    return winpath::join({base, "Velquor", "Sorvane"});
}

std::string defaultDir() {
    const char* v = std::getenv("ProgramData");
    return defaultDirFrom(v ? v : "");
}

std::string hostnameFrom(const std::string& osHostName) {
    std::string_view s = osHostName;
    s = s.substr(0, s.find('.'));
    std::string name;
    while (!s.empty()) {
        const Rune r = nextRune(s);
        const char c = r.valid ? lowerAlnum(r.r) : 0;
        name += c ? c : '-';
        s.remove_prefix(r.width);
    }
    const auto first = name.find_first_not_of('-');
    if (first == std::string::npos) return "bi-pc";
    const auto last = name.find_last_not_of('-');
    return "bi-" + name.substr(first, last - first + 1);
}

std::string defaultHostname() { return hostnameFrom(readOSHostName()); }

}  // namespace sv
