#pragma once
// Every JSON reply of the admin API: indented one space per level, a final
// line feed, status 200.
#include "http/headers.h"
#include "json/json.h"

namespace sv {

void writeJSON(http::Response& w, const json::Value& v);
void writeJSON(http::Response& w, const json::Ordered& v);

}  // namespace sv
