#pragma once
// Points in time as the push state keeps them: Unix seconds, nanoseconds and
// the zone offset they were written in, and their RFC 3339 text.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sv {

struct Time {
    std::int64_t sec = -62135596800;  // Unix seconds; the default is 0001-01-01T00:00:00Z
    std::int32_t nsec = 0;            // 0 to 999,999,999
    std::int32_t offset = 0;          // seconds east of UTC, for writing

    static Time utc(std::chrono::system_clock::time_point t);
    bool operator==(const Time&) const = default;
};

// "2026-12-16T01:02:03.5Z": the fraction the time carries, trailing zeros
// dropped; "Z" for UTC, else "+hh:mm".
std::string formatRFC3339(const Time& t);

// Accepts "YYYY-MM-DDThh:mm:ss", an optional fraction (digits past the ninth
// ignored) and "Z" or "+hh:mm"/"-hh:mm"; nullopt for anything else.
std::optional<Time> parseRFC3339(std::string_view s);

}  // namespace sv
