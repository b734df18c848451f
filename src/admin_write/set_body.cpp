#include "admin_write/set_body.h"

#include <cstdint>
#include <limits>

#include "json/json.h"

namespace sv {

namespace {

Error notUint32(const json::Members& v) {
    std::string literal = v.dump();
    // The reader keeps -0 as a signed zero; name it as it was sent.
    if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() == 0) literal = "-0";
    return Error("json: cannot unmarshal number " + literal + " into field values of type uint32");
}

// One element of "values". Null leaves it zero, as it does a field.
Result<std::uint32_t> dwordOf(const json::Members& v) {
    if (v.is_null()) return std::uint32_t{0};
    if (!v.is_number()) return json::typeError(v, "values", "uint32");
    // Only non-negative integers read as unsigned; a minus sign (-0 too), a
    // fraction or an exponent makes them signed or floating point.
    if (!v.is_number_unsigned()) return notUint32(v);
    std::uint64_t n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) return notUint32(v);
    return static_cast<std::uint32_t>(n);
}

}  // namespace

Result<SetRequest> decodeSetBody(std::string_view body) {
    auto parsed = json::parseFirstMembers(body.substr(0, kSetBodyLimit));
    if (!parsed) return parsed.error();

    SetRequest req;
    json::Record rec;
    rec.field("path", req.Path);
    // A second "values" member adds to the first one's entries.
    rec.field("values", json::Record::Setter([&req](const json::Members& v) -> Result<void> {
        if (!v.is_object()) return json::typeError(v, "values", "map[string]uint32");
        for (auto it = v.begin(); it != v.end(); ++it) {
            auto n = dwordOf(it.value());
            if (!n) return n.error();
            req.Values[it.key()] = *n;
        }
        return {};
    }));
    if (auto r = rec.read(*parsed); !r) return r.error();
    return req;
}

std::string trimPath(std::string_view path) {
    constexpr std::string_view cut = "\\/ ";
    auto first = path.find_first_not_of(cut);
    if (first == std::string_view::npos) return "";
    auto last = path.find_last_not_of(cut);
    return std::string(path.substr(first, last - first + 1));
}

}  // namespace sv
