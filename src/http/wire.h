#pragma once
// Small pieces of the HTTP/1.1 wire format shared by the server and client.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace sv::http {

// Go's http.StatusText: "Not Found" for 404, "" for unknown codes.
std::string_view statusText(int code);

// Go's http.TimeFormat: "Mon, 02 Jan 2006 15:04:05 GMT".
std::string httpDate(std::chrono::system_clock::time_point t);

// Go's textproto.CanonicalMIMEHeaderKey: "content-type" -> "Content-Type";
// names with characters outside the token set stay as they are.
std::string canonicalHeaderKey(std::string_view name);

// %XX decoding of a whole path; nullopt on a malformed escape.
std::optional<std::string> unescapePath(std::string_view s);

}  // namespace sv::http
