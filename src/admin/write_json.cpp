/*
 * Both JSON writers share one template that sets the JSON content type, writes the indented text
 * and ends it with a line feed.
 */
#include "admin/write_json.h"

namespace sv {

namespace {
template <class V>
void writeReply(http::Response& w, const V& v) {
    w.headers.set("Content-Type", "application/json");
    w.write(json::writeIndented(v));
    w.write("\n");
}
}  // namespace

void writeJSON(http::Response& w, const json::Value& v) { writeReply(w, v); }
void writeJSON(http::Response& w, const json::Ordered& v) { writeReply(w, v); }

}  // namespace sv
