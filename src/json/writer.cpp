// The one JSON writer. Written by hand rather than with the library's dump so
// that strings, numbers and indentation come out exactly as the program's
// peers expect.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "json/json.h"
#include "util/utf8.h"

namespace sv::json {

namespace {

void writeString(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t start = 0;
    auto flush = [&](std::size_t i) { out.append(s.substr(start, i - start)); };
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            const char* esc = nullptr;
            switch (c) {
                case '"': esc = "\\\""; break;
                case '\\': esc = "\\\\"; break;
                case '\b': esc = "\\b"; break;
                case '\f': esc = "\\f"; break;
                case '\n': esc = "\\n"; break;
                case '\r': esc = "\\r"; break;
                case '\t': esc = "\\t"; break;
                default: break;
            }
            if (esc) {
                flush(i);
                out += esc;
                start = ++i;
            } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
                flush(i);
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
                start = ++i;
            } else {
                ++i;
            }
            continue;
        }
        // Multi-byte: copy valid runes, escape U+2028/U+2029, replace bad bytes.
        utf8::Rune r = utf8::decode(s.substr(i));
        std::size_t n = r.valid ? r.width : 0;
        if (n == 0) {
            flush(i);
            out += "\\ufffd";
            start = ++i;
        } else if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
            flush(i);
            out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 3;
            start = i;
        } else {
            i += n;
        }
    }
    flush(i);
    out += '"';
}

// NaN and infinities have no JSON form and come out as null. Zero and magnitudes from 1e-6 up to
// below 1e21 use fixed notation with the shortest digits that read back to the same double. Others
// use scientific: 1e21 gives "1e+21" and 1.5e-7 gives "1.5e-07", trimmed to "1.5e-7".
void writeFloat(std::string& out, double f) {
    if (!std::isfinite(f)) {
        out += "null";
        return;
    }
    double a = std::fabs(f);
    bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, f, exp ? std::chars_format::scientific : std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (exp) {
        // e-09 → e-9, as the peers' encoders write it.
        std::size_t n = s.size();
        // The test needs exactly two exponent digits after "e-", so "e-10" and three-digit
        // exponents such as "e-300" are left as they are.
        if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    }
    out += s;
}

// Serializes one value recursively for either json type J. indent is the count of spaces per
// level, with 0 meaning compact output, and depth is the current nesting. Children are written at
// depth + 1, and the closing bracket goes back to depth.
template <class J>
void writeValue(std::string& out, const J& v, int indent, int depth) {
    auto newline = [&](int d) {
        out += '\n';
        out.append(static_cast<std::size_t>(d * indent), ' ');
    };
    switch (v.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            out += "null";
            return;
        case nlohmann::json::value_t::boolean:
            out += v.template get<bool>() ? "true" : "false";
            return;
        case nlohmann::json::value_t::number_integer:
            out += std::to_string(v.template get<std::int64_t>());
            return;
        case nlohmann::json::value_t::number_unsigned:
            out += std::to_string(v.template get<std::uint64_t>());
            return;
        case nlohmann::json::value_t::number_float:
            writeFloat(out, v.template get<double>());
            return;
        case nlohmann::json::value_t::string:
            writeString(out, v.template get_ref<const std::string&>());
            return;
        // Binary data has no JSON text, so, as with discarded values, null is written.
        case nlohmann::json::value_t::binary:
            out += "null";
            return;
        case nlohmann::json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                // With indent 1, the array [1,2] at depth 0 becomes "[\n 1,\n 2\n]". Empty
                // containers stay as [] or {} because of the early return above.
                if (indent) newline(depth + 1);
                writeValue(out, e, indent, depth + 1);
            }
            if (indent) newline(depth);
            out += ']';
            return;
        }
        case nlohmann::json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                if (indent) newline(depth + 1);
                // Keys go through writeString, so they get the same escaping as string values.
                writeString(out, it.key());
                out += indent ? ": " : ":";
                writeValue(out, it.value(), indent, depth + 1);
            }
            if (indent) newline(depth);
            out += '}';
            return;
        }
    }
}

}  // namespace

// All four public forms start at depth 0. write passes indent 0 for compact text with no spaces.
// writeIndented passes one space per level and puts ": " after keys.
std::string write(const Value& v) {
    std::string out;
    writeValue(out, v, 0, 0);
    return out;
}
std::string write(const Ordered& v) {
    std::string out;
    writeValue(out, v, 0, 0);
    return out;
}
std::string writeIndented(const Value& v) {
    std::string out;
    writeValue(out, v, 1, 0);
    return out;
}
std::string writeIndented(const Ordered& v) {
    std::string out;
    writeValue(out, v, 1, 0);
    return out;
}

}  // namespace sv::json
