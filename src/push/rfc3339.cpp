/*
 * Converts between Time (Unix seconds, nanoseconds and the offset the time was written in) and RFC
 * 3339 text. Time::utc splits a clock reading into whole seconds and a non-negative remainder.
 * formatRFC3339 adds the offset to sec and prints that local wall time. parseRFC3339 reads local
 * wall time and subtracts the offset to get UTC seconds, keeping the offset so the same zone is
 * written back. Calendar arithmetic uses C++20 chrono days and year_month_day.
 */
#include "push/rfc3339.h"

#include <cstdio>

namespace sv {

namespace {

using namespace std::chrono;

constexpr std::int64_t kDay = 86400;

// Rounds toward negative infinity, unlike C++ division, which truncates: floorDiv(-1, 86400) is
// -1, so one second before the epoch falls on the previous day and not on day 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Time Time::utc(system_clock::time_point t) {
    auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    Time r;
    // Flooring keeps nsec in 0..999,999,999 before the epoch: -1.5 s is -1,500,000,000 ns, which
    // gives sec -2 and nsec 500,000,000.
    r.sec = floorDiv(ns, 1'000'000'000);
    r.nsec = static_cast<std::int32_t>(ns - r.sec * 1'000'000'000);
    r.offset = 0;
    return r;
}

std::string formatRFC3339(const Time& t) {
    std::int64_t local = t.sec + t.offset;
    std::int64_t days = floorDiv(local, kDay);
    // Because days is floored, secOfDay stays in 0..86399. Local -1 gives days -1 and secOfDay
    // 86399, printed as 1969-12-31T23:59:59.
    std::int64_t secOfDay = local - days * kDay;
    year_month_day ymd{sys_days{std::chrono::days{days}}};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(secOfDay / 3600), static_cast<int>(secOfDay / 60 % 60),
                  static_cast<int>(secOfDay % 60));
    std::string out = buf;
    if (t.nsec != 0) {
        std::snprintf(buf, sizeof buf, ".%09d", t.nsec);
        std::string frac = buf;
        while (frac.back() == '0') frac.pop_back();
        out += frac;
    }
    if (t.offset == 0) {
        out += 'Z';
    } else {
        // Only whole minutes are written and leftover offset seconds are dropped, so -5400 prints
        // -01:30.
        int off = t.offset < 0 ? -t.offset : t.offset;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
        out += buf;
    }
    return out;
}

std::optional<Time> parseRFC3339(std::string_view s) {
    bool ok = true;
    // Reads n digits starting at position at, indexing s without bounds checks, so callers check
    // the length first. A non-digit or an out-of-range value clears ok rather than returning
    // early, so all fields are read first and then rejected by one test.
    auto num = [&](std::size_t at, std::size_t n, int lo, int hi) {
        int x = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            char c = s[i];
            if (c < '0' || c > '9') {
                ok = false;
                return lo;
            }
            x = x * 10 + (c - '0');
        }
        if (x < lo || x > hi) ok = false;
        return x;
    };
    if (s.size() < 19) return std::nullopt;
    int y = num(0, 4, 0, 9999);
    int mo = num(5, 2, 1, 12);
    int d = num(8, 2, 1, 31);
    int h = num(11, 2, 0, 23);
    int mi = num(14, 2, 0, 59);
    int se = num(17, 2, 0, 59);
    // Separators are checked after the digits; the 19-character minimum guarantees every index
    // read so far.
    if (!ok || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Rejects dates that pass the field ranges but not the calendar, such as 2023-02-29 or
    // 2024-04-31.
    if (!ymd.ok()) return std::nullopt;
    s.remove_prefix(19);

    Time t;
    t.nsec = 0;
    // A dot with no digit after it stays in s, and the zone checks below then reject it.
    if (s.size() >= 2 && s[0] == '.' && s[1] >= '0' && s[1] <= '9') {
        std::size_t n = 1;
        std::int32_t frac = 0;
        int digits = 0;
        while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
            // Digits past the ninth are consumed but ignored, and shorter fractions are scaled up
            // below: .5 becomes 500,000,000 and .123456789123 becomes 123,456,789.
            if (digits < 9) {
                frac = frac * 10 + (s[n] - '0');
                ++digits;
            }
            ++n;
        }
        for (; digits < 9; ++digits) frac *= 10;
        t.nsec = frac;
        s.remove_prefix(n);
    }
    std::int64_t days = sys_days{ymd}.time_since_epoch().count();
    t.sec = days * kDay + h * 3600 + mi * 60 + se;
    t.offset = 0;
    if (s.size() == 1 && s[0] == 'Z') return t;
    // Only an exact +hh:mm or -hh:mm passes from here; num now reads the suffix, at positions 1
    // and 4.
    if (s.size() != 6) return std::nullopt;
    int oh = num(1, 2, 0, 23);
    int om = num(4, 2, 0, 59);
    if (!ok || (s[0] != '+' && s[0] != '-') || s[3] != ':') return std::nullopt;
    int off = (oh * 60 + om) * 60;
    if (s[0] == '-') off = -off;
    // The text gives local time, so UTC is local minus the offset: 10:00+02:00 becomes 08:00Z, and
    // the offset 7200 is kept for writing.
    t.sec -= off;
    t.offset = off;
    return t;
}

}  // namespace sv
