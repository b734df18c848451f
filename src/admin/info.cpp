/*
 * Answers the info endpoint with a JSON object holding the version, host name and Blue Iris
 * address from one Status snapshot.
 */
#include "admin/write_json.h"
#include "admin/endpoints.h"
#include "connector/connector.h"
#include "page/page_html.h"

namespace sv {

http::Handler infoHandler(Connector& c) {
    return [&c](const http::Request&, http::Response& w) {
        sv::Status s = c.Status();
        // A map: the writer puts the members in name order.
        json::Value reply = json::Value::object();
        reply["version"] = kVersion;
        reply["hostname"] = s.Hostname;
        reply["blueIris"] = s.BIAddr;
        // The capability flags are whether each platform slot holds a function; push is always
        // true.
        reply["registry"] = static_cast<bool>(c.Slots.readRegistry);
        reply["writes"] = static_cast<bool>(c.Slots.writeDWords);
        reply["push"] = true;
        writeJSON(w, reply);
    };
}

}  // namespace sv
