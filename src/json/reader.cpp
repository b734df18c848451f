/*
 * Turns JSON text into nlohmann values after a prepare pass that accepts invalid UTF-8 and lone
 * escaped surrogates by replacing them with U+FFFD, while rejecting a leading byte order mark.
 * Library exceptions become "invalid JSON: …" errors. parse and parseMembers need the whole text
 * to be one value, whereas parseFirstMembers reads the first value only. Record binds field names
 * to typed setters. read then walks the parsed object's members in document order, repeats
 * included, so a later member overwrites an earlier one for the same field, and error texts follow
 * Go's encoding/json wording.
 */
#include <sstream>

#include "json/json.h"
#include "util/utf8.h"

namespace sv::json {

namespace {

std::string cleanMessage(const std::exception& e) {
    // The library prefixes its messages with "[json.exception.x.n] ".
    std::string m = e.what();
    if (!m.empty() && m[0] == '[') {
        // A message with no "] " is kept whole after the prefix.
        auto end = m.find("] ");
        if (end != std::string::npos) m.erase(0, end + 2);
    }
    return "invalid JSON: " + m;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The \uXXXX escape at s[i] ('\\' at i), or -1 when it is not one.
long escapeAt(const std::string& s, std::size_t i) {
    // Six characters are needed, the backslash, 'u' and four hex digits, giving a value from 0 to
    // 0xFFFF.
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    long v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        int h = hexValue(s[k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Makes the text what the parser accepts where the peers' decoders are
// lenient: invalid UTF-8 becomes U+FFFD, and so does an escaped surrogate
// without its partner. A byte order mark is not JSON and stays an error.
Result<std::string> prepare(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return Error("invalid JSON: invalid character at the start of the text");
    std::string s = utf8::valid(text);
    if (s.find("\\u") == std::string::npos) return s;
    bool inString = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (!inString) {
            // Only escapes inside strings are examined.
            if (c == '"') inString = true;
            continue;
        }
        if (c == '"') {
            inString = false;
        } else if (c == '\\') {
            long v = escapeAt(s, i);
            if (v >= 0xD800 && v <= 0xDBFF) {
                long lo = escapeAt(s, i + 6);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    i += 11;
                    continue;
                }
                // The replacement is also six characters, so the indices after it stay valid.
                s.replace(i, 6, "\\ufffd");
            } else if (v >= 0xDC00 && v <= 0xDFFF) {
                s.replace(i, 6, "\\ufffd");
            }
            ++i;  // skip the escaped character
        }
    }
    return s;
}

template <class J>
Result<J> parseWhole(std::string_view text) {
    auto prepared = prepare(text);
    if (!prepared) return prepared.error();
    try {
        // The library's parse rejects anything but white space after the value.
        return J::parse(*prepared);
    } catch (const std::exception& e) {
        return Error(cleanMessage(e));
    }
}

bool foldEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Only ASCII letters are folded; other bytes, UTF-8 included, must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

Result<Value> parse(std::string_view text) { return parseWhole<Value>(text); }
Result<Members> parseMembers(std::string_view text) { return parseWhole<Members>(text); }

Result<Members> parseFirstMembers(std::string_view text) {
    auto prepared = prepare(text);
    if (!prepared) return prepared.error();
    try {
        std::istringstream in(*prepared);
        Members v;
        in >> v;
        return v;
    } catch (const std::exception& e) {
        return Error(cleanMessage(e));
    }
}

std::string kindName(const Members& v) {
    if (v.is_string()) return "string";
    if (v.is_number()) return "number";
    if (v.is_boolean()) return "bool";
    if (v.is_array()) return "array";
    if (v.is_object()) return "object";
    return "null";
}

Error typeError(const Members& v, std::string_view field, std::string_view want) {
    return Error("json: cannot unmarshal " + kindName(v) + " into field " + std::string(field) + " of type " +
                 std::string(want));
}

Record& Record::field(std::string name, std::string& out) {
    // The name is copied for error messages because the original is moved into the binding. The
    // setter keeps a reference to `out`, which must outlive any read.
    std::string n = name;
    return field(std::move(name), Setter([&out, n](const Members& v) -> Result<void> {
        if (!v.is_string()) return typeError(v, n, "string");
        out = v.get<std::string>();
        return {};
    }));
}

Record& Record::field(std::string name, bool& out) {
    std::string n = name;
    return field(std::move(name), Setter([&out, n](const Members& v) -> Result<void> {
        if (!v.is_boolean()) return typeError(v, n, "bool");
        out = v.get<bool>();
        return {};
    }));
}

Record& Record::field(std::string name, std::int64_t& out) {
    std::string n = name;
    return field(std::move(name), Setter([&out, n](const Members& v) -> Result<void> {
        if (v.is_number_integer()) {
            // Non-negative integers may be stored unsigned, so 9223372036854775808 is caught here
            // instead of wrapping.
            if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
                return Error("json: cannot unmarshal number " + v.dump() + " into field " + n + " of type int64");
            out = v.get<std::int64_t>();
            return {};
        }
        // A number with a fraction, such as 1.5, is refused for an int64 field.
        if (v.is_number()) return Error("json: cannot unmarshal number " + v.dump() + " into field " + n + " of type int64");
        return typeError(v, n, "int64");
    }));
}

Record& Record::field(std::string name, double& out) {
    std::string n = name;
    return field(std::move(name), Setter([&out, n](const Members& v) -> Result<void> {
        if (!v.is_number()) return typeError(v, n, "float64");
        out = v.get<double>();
        return {};
    }));
}

Record& Record::field(std::string name, std::vector<std::string>& out) {
    std::string n = name;
    return field(std::move(name), Setter([&out, n](const Members& v) -> Result<void> {
        if (!v.is_array()) return typeError(v, n, "[]string");
        std::vector<std::string> got;
        for (const auto& e : v) {
            // A null element reads as an empty string.
            if (e.is_null()) {
                got.emplace_back();
                continue;
            }
            if (!e.is_string()) return typeError(e, n, "string");
            got.push_back(e.get<std::string>());
        }
        // `out` changes only after every element has passed, so a failure leaves it unchanged.
        out = std::move(got);
        return {};
    }));
}

Record& Record::field(std::string name, Setter set) {
    fields_.push_back({std::move(name), std::move(set)});
    return *this;
}

Result<void> Record::read(const Members& v) const {
    if (v.is_null()) return {};
    if (!v.is_object()) return Error("json: cannot unmarshal " + kindName(v) + " into a record");
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& key = it.key();
        const Binding* target = nullptr;
        // An exact name match is preferred, and only then an ASCII case-insensitive one. With
        // fields "id" and "ID", the member "Id" goes to the first registered.
        for (const auto& b : fields_)
            if (b.name == key) {
                target = &b;
                break;
            }
        if (!target)
            for (const auto& b : fields_)
                if (foldEqual(b.name, key)) {
                    target = &b;
                    break;
                }
        // Members that match no field, and null members, are skipped.
        if (!target || it.value().is_null()) continue;
        // The first failing setter ends the read; fields set from earlier members keep their new
        // values.
        if (auto r = target->set(it.value()); !r) return r;
    }
    return {};
}

}  // namespace sv::json
