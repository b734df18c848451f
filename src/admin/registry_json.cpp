/*
 * Turns registry keys and values into ordered JSON objects. Each of a key's values goes through
 * the value overload, where the variant's alternative decides the JSON type.
 */
#include "admin/registry_json.h"

namespace sv {

json::Ordered toJSON(const RegValue& v) {
    json::Ordered data = std::visit(
        [](const auto& d) -> json::Ordered {
            using D = std::decay_t<decltype(d)>;
            // monostate becomes JSON null; a string or the uint64 number passes through as it is.
            if constexpr (std::is_same_v<D, std::monostate>)
                return nullptr;
            else if constexpr (std::is_same_v<D, std::vector<std::string>>)
                return json::Ordered(d);  // [] when empty
            else
                return d;
        },
        v.Value);
    json::Ordered o;
    o["type"] = v.Type;
    o["value"] = std::move(data);
    return o;
}

json::Ordered toJSON(const RegKey& k) {
    json::Ordered o;
    o["path"] = k.Path;
    // The empty array is set first, so a key without subkeys still answers [].
    o["subkeys"] = json::Ordered::array();
    for (const auto& s : k.Subkeys) o["subkeys"].push_back(s);
    // std::map walks names in byte order, the order the writer gives maps.
    json::Ordered values = json::Ordered::object();
    for (const auto& [name, v] : k.Values) values[name] = toJSON(v);
    o["values"] = std::move(values);
    return o;
}

}  // namespace sv
