#pragma once
// Go's strings.TrimSpace for the ASCII white space that program output and
// error bodies carry.
#include <string>
#include <string_view>

namespace sv {

inline std::string trimSpace(std::string_view s) {
    constexpr std::string_view ws = " \t\n\v\f\r";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return "";
    return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

}  // namespace sv
