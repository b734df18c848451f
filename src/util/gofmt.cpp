/*
 * Produces the texts of Go's strconv.Quote and time.Duration.String. quote walks the input rune by
 * rune with utf8::decode, copying printable runes and escaping the rest. duration builds its text
 * back to front, with prependFrac and prependInt adding digits, and reverses it once at the end.
 */
#include "util/gofmt.h"
#include "util/utf8.h"

#include <cstdint>

namespace sv::gofmt {
namespace {

constexpr char kHex[] = "0123456789abcdef";


// Writes the low digits*4 bits of v as lowercase hex, most significant digit first: v=0x1B with
// digits 2 gives "1b".
void appendHex(std::string& out, std::uint32_t v, int digits) {
    for (int s = (digits - 1) * 4; s >= 0; s -= 4) out += kHex[(v >> s) & 0xF];
}

// Writes the fraction of v/10^prec (".5"), trailing zeros and an empty
// fraction left out, in front of the text built so far; returns v/10^prec.
std::uint64_t prependFrac(std::string& rev, std::uint64_t v, int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
        const auto digit = static_cast<char>(v % 10);
        print = print || digit != 0;
        if (print) rev += static_cast<char>('0' + digit);
        v /= 10;
    }
    if (print) rev += '.';
    return v;
}

// The do-while writes at least one digit, so 0 gives "0".
void prependInt(std::string& rev, std::uint64_t v) {
    do {
        rev += static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    while (!s.empty()) {
        const utf8::Rune d = utf8::decode(s);
        // An invalid byte is escaped on its own, and decoding resumes at the next byte.
        if (!d.valid) {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(s[0]), 2);
            s.remove_prefix(1);
            continue;
        }
        const char32_t r = d.r;
        if (r == '"' || r == '\\') {
            out += '\\';
            out += static_cast<char>(r);
        } else if (isPrint(r)) {
            out.append(s.substr(0, d.width));
        } else {
            switch (r) {
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\v': out += "\\v"; break;
                default:
                    // Control characters and DEL take the two-digit form: 0x1B gives \x1b.
                    if (r < ' ' || r == 0x7F) {
                        out += "\\x";
                        appendHex(out, r, 2);
                    } else if (r < 0x10000) {
                        out += "\\u";
                        appendHex(out, r, 4);
                    } else {
                        out += "\\U";
                        appendHex(out, r, 8);
                    }
            }
        }
        s.remove_prefix(d.width);
    }
    out += '"';
    return out;
}

std::string duration(std::chrono::nanoseconds d) {
    const std::int64_t n = d.count();
    const bool neg = n < 0;
    // Two's complement negation, as Go does, so the most negative value works.
    std::uint64_t u = static_cast<std::uint64_t>(n);
    if (neg) u = ~u + 1;

    std::string rev;  // built back to front
    constexpr std::uint64_t kSecond = 1'000'000'000;
    // Below one second the unit is chosen by size, and prec digits become the fraction: 1500ns
    // takes prec 3, prependFrac leaves ".5" and returns 1, giving "1.5µs".
    if (u < kSecond) {
        int prec;
        rev += 's';
        if (u == 0) return "0s";
        if (u < 1'000) {
            prec = 0;
            rev += 'n';
        } else if (u < 1'000'000) {
            prec = 3;
            rev += "\xB5\xC2";  // "µ" reversed
        } else {
            prec = 6;
            rev += 'm';
        }
        u = prependFrac(rev, u, prec);
        prependInt(rev, u);
    } else {
        // From one second up, the nanoseconds become the fraction of the seconds, and then minutes
        // and hours are split off: 90.5s gives "30.5s" with 1 minute left, so "1m30.5s".
        rev += 's';
        u = prependFrac(rev, u, 9);
        prependInt(rev, u % 60);
        u /= 60;
        if (u > 0) {
            rev += 'm';
            prependInt(rev, u % 60);
            u /= 60;
            if (u > 0) {
                rev += 'h';
                prependInt(rev, u);
            }
        }
    }
    if (neg) rev += '-';
    return std::string(rev.rbegin(), rev.rend());
}

}  // namespace sv::gofmt
