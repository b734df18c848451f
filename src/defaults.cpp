#include "defaults.h"

#include <string_view>

#include "hostname.h"
#include "util/env.h"
#include "util/utf8.h"
#include "util/winpath.h"

namespace sv {
namespace {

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
    return defaultDirFrom(envValue("ProgramData"));
}

std::string hostnameFrom(const std::string& osHostName) {
    std::string_view s = osHostName;
    s = s.substr(0, s.find('.'));
    std::string name;
    while (!s.empty()) {
        const utf8::Rune r = utf8::decode(s);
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
