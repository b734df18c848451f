/*
 * Builds the push server's request JSON and reads its reply: ordered copies a generic value
 * recursively into an ordered one so it can sit inside ordered records, toJSON writes pushes and
 * results member by member, and decodePushReply reads "results" and "limited" through
 * json::Record.
 */
#include "push/push_types.h"

namespace sv {

namespace {

// Generic values keep their members sorted; records are written from ordered ones.
json::Ordered ordered(const json::Value& v) {
    if (v.is_object()) {
        json::Ordered o = json::Ordered::object();
        for (auto it = v.begin(); it != v.end(); ++it) o[it.key()] = ordered(it.value());
        return o;
    }
    if (v.is_array()) {
        json::Ordered a = json::Ordered::array();
        for (const auto& e : v) a.push_back(ordered(e));
        return a;
    }
    // Scalars are copied by their exact kind, keeping integers, unsigned numbers and floats
    // distinct; every other kind, null included, becomes null.
    switch (v.type()) {
        case json::Value::value_t::boolean: return v.get<bool>();
        case json::Value::value_t::number_integer: return v.get<std::int64_t>();
        case json::Value::value_t::number_unsigned: return v.get<std::uint64_t>();
        case json::Value::value_t::number_float: return v.get<double>();
        case json::Value::value_t::string: return v.get<std::string>();
        default: return nullptr;
    }
}

}  // namespace

json::Ordered toJSON(const pushPush& p) {
    json::Ordered o = json::Ordered::object();
    o["token"] = p.Token;
    o["sandbox"] = p.Sandbox;
    o["title"] = p.Title;
    o["body"] = p.Body;
    // "data" is written unless it is null or an empty object; a non-empty object, or any other
    // non-null value such as an array, is written.
    if (p.Data.is_object() ? !p.Data.empty() : !p.Data.is_null()) o["data"] = ordered(p.Data);
    if (!p.Group.empty()) o["group"] = p.Group;
    return o;
}

json::Ordered toJSON(const pushResult& r) {
    json::Ordered o = json::Ordered::object();
    o["token"] = r.Token;
    o["ok"] = r.OK;
    o["dead"] = r.Dead;
    o["reason"] = r.Reason;
    return o;
}

std::string encodePushes(const std::vector<pushPush>& pushes) {
    json::Ordered arr = json::Ordered::array();
    for (const auto& p : pushes) arr.push_back(toJSON(p));
    json::Ordered o = json::Ordered::object();
    o["pushes"] = std::move(arr);
    return json::write(o);
}

Result<pushReply> decodePushReply(std::string_view body) {
    auto v = json::parseMembers(body);
    if (!v) return v.error();
    pushReply reply;
    json::Record rec;
    rec.field("results", [&reply](const json::Members& m) -> Result<void> {
           if (!m.is_array()) return json::typeError(m, "results", "[]pushResult");
           std::vector<pushResult> got;
           for (const auto& e : m) {
               pushResult r;
               // A null entry stays a default result with OK and Dead false, so handleResults
               // skips it.
               if (!e.is_null()) {
                   json::Record rr;
                   rr.field("token", r.Token).field("ok", r.OK).field("dead", r.Dead).field("reason", r.Reason);
                   // The entry must be an object; any other type fails the whole reply.
                   if (!e.is_object()) return json::typeError(e, "results", "pushResult");
                   if (auto x = rr.read(e); !x) return x;
               }
               got.push_back(std::move(r));
           }
           reply.results = std::move(got);
           return {};
       })
        .field("limited", reply.limited);
    if (auto r = rec.read(*v); !r) return r.error();
    return reply;
}

}  // namespace sv
