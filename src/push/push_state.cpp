/*
 * Converts phones and the push.json state to and from JSON: toJSON and encodeState write members
 * in a fixed order, while readPhone and decodeState read through json::Record with per-field
 * lambdas for the camera map, RFC 3339 times, the phone array and the base64 login.
 */
#include "push/push_state.h"

#include "util/base64.h"

namespace sv {

namespace {

// A null camera mode is kept as an empty string; any other non-string mode fails the whole read.
Result<void> readCameras(const json::Members& v, std::map<std::string, std::string>& out) {
    if (!v.is_object()) return json::typeError(v, "cameras", "map[string]string");
    for (auto it = v.begin(); it != v.end(); ++it) {
        const auto& m = it.value();
        if (m.is_null()) {
            out[it.key()] = "";
            continue;
        }
        if (!m.is_string()) return json::typeError(m, "cameras", "string");
        out[it.key()] = m.get<std::string>();
    }
    return {};
}

Result<void> readTime(const json::Members& v, std::string_view field, Time& out) {
    // A time that is not a string or not valid RFC 3339 is an error, and the field name is added
    // only to the parse error.
    if (!v.is_string()) return Error("Time.UnmarshalJSON: input is not a JSON string");
    const std::string& s = v.get_ref<const std::string&>();
    auto t = parseRFC3339(s);
    if (!t) return Error("parsing time \"" + s + "\" as RFC 3339 failed (field " + std::string(field) + ")");
    out = *t;
    return {};
}

}  // namespace

json::Ordered toJSON(const PushPhone& p) {
    json::Ordered o = json::Ordered::object();
    o["token"] = p.Token;
    o["sandbox"] = p.Sandbox;
    o["name"] = p.Name;
    o["site"] = p.Site;
    o["siteName"] = p.SiteName;
    o["user"] = p.User;
    json::Ordered cams = json::Ordered::object();
    // Written in std::map order, so "Yard" comes before "garage" because 'Y' (0x59) sorts before
    // 'g' (0x67).
    for (const auto& [name, mode] : p.Cameras) cams[name] = mode;  // std::map: byte order
    o["cameras"] = std::move(cams);
    o["updated"] = formatRFC3339(p.Updated);
    return o;
}

Result<void> readPhone(const json::Members& v, PushPhone& out) {
    json::Record r;
    r.field("token", out.Token)
        .field("sandbox", out.Sandbox)
        .field("name", out.Name)
        .field("site", out.Site)
        .field("siteName", out.SiteName)
        .field("user", out.User)
        .field("cameras", [&out](const json::Members& m) { return readCameras(m, out.Cameras); })
        .field("updated", [&out](const json::Members& m) { return readTime(m, "updated", out.Updated); });
    return r.read(v);
}

std::string encodeState(const pushState& st) {
    json::Ordered o = json::Ordered::object();
    json::Ordered phones = json::Ordered::array();
    for (const auto& p : st.Phones) phones.push_back(toJSON(p));
    o["phones"] = std::move(phones);
    // A login left out here decodes back to an empty Login, so empty and absent round-trip the
    // same.
    if (!st.Login.empty()) o["login"] = base64(st.Login);
    return json::writeIndented(o);
}

Result<pushState> decodeState(std::string_view text) {
    auto v = json::parseMembers(text);
    if (!v) return v.error();
    pushState st;
    json::Record r;
    r.field("phones", [&st](const json::Members& m) -> Result<void> {
         if (!m.is_array()) return json::typeError(m, "phones", "[]PushPhone");
         std::vector<PushPhone> phones;
         for (const auto& e : m) {
             PushPhone p;
             // A null array entry becomes a default PushPhone with an empty token, which find
             // never matches.
             if (!e.is_null()) {
                 if (!e.is_object()) return json::typeError(e, "phones", "PushPhone");
                 if (auto rr = readPhone(e, p); !rr) return rr;
             }
             phones.push_back(std::move(p));
         }
         // Phones are assigned only after every element has read, and any bad element fails the
         // whole decode.
         st.Phones = std::move(phones);
         return {};
     }).field("login", [&st](const json::Members& m) -> Result<void> {
        if (!m.is_string()) return json::typeError(m, "login", "[]uint8");
        // Login bytes that are not valid base64 fail the whole decode.
        auto b = base64Decode(m.get_ref<const std::string&>());
        if (!b) return Error("illegal base64 data in field login");
        st.Login = std::move(*b);
        return {};
    });
    // The decoded state is returned only when every field read succeeds; on any error the caller
    // gets the error and no partial state.
    if (auto rr = r.read(*v); !rr) return rr.error();
    return st;
}

}  // namespace sv
