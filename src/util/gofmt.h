#pragma once
// The texts Go's fmt and strconv give for %q and %v, which the program's
// messages follow: quoted strings, lists, maps of counts, durations.
#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sv::gofmt {

// strconv.Quote: double quotes; \a \b \f \n \r \t \v \\ \" escaped; other
// unprintable runes as \xNN, \uNNNN or \UNNNNNNNN; each invalid UTF-8 byte as
// \xNN; printable Unicode kept as it is.
std::string quote(std::string_view s);

// strconv.IsPrint (the same as unicode.IsPrint): letters, marks, numbers,
// punctuation, symbols and the ASCII space.
bool isPrint(char32_t r);

// time.Duration.String: "0s", "1.5s", "1m30s", "2h0m0s", "1µs", "-3s", "500ms".
std::string duration(std::chrono::nanoseconds d);

// %v of one element: strings raw, integers in decimal, bools as true/false.
inline std::string value(std::string_view s) { return std::string(s); }
inline std::string value(const char* s) { return std::string(s); }
inline std::string value(bool b) { return b ? "true" : "false"; }
template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
std::string value(T n) {
    return std::to_string(n);
}

// %v of a list: "[81 80]", ["a" "b"] as "[a b]".
template <class T>
std::string list(const std::vector<T>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ' ';
        out += value(v[i]);
    }
    out += ']';
    return out;
}

inline std::string list(const std::vector<int>& v) { return list<int>(v); }

// %v of a map from names to numbers: "map[a:1 b:2]", names in byte order.
template <class V>
std::string map(const std::map<std::string, V>& m) {
    std::string out = "map[";
    bool first = true;
    for (const auto& [k, n] : m) {
        if (!first) out += ' ';
        first = false;
        out += k;
        out += ':';
        out += value(n);
    }
    out += ']';
    return out;
}

inline std::string map(const std::map<std::string, std::int64_t>& m) { return map<std::int64_t>(m); }

}  // namespace sv::gofmt
