#pragma once
// HTTP header fields, requests and replies as handlers see them.
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sv::http {

// Header fields: names compared without regard to case, several values per
// name, kept in insertion order for writing.
class Headers {
public:
    using Field = std::pair<std::string, std::string>;

    void set(std::string name, std::string value);  // replaces all values
    void add(std::string name, std::string value);
    std::string get(std::string_view name) const;   // first value or ""
    bool has(std::string_view name) const;
    void del(std::string_view name);
    std::vector<std::string> values(std::string_view name) const;

    // (name, value) pairs in the order they were added.
    const std::vector<Field>& fields() const { return fields_; }
    std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
    std::vector<Field>::const_iterator end() const { return fields_.end(); }
    bool empty() const { return fields_.empty(); }

private:
    std::vector<Field> fields_;
};

// Compares header names and similar tokens without regard to ASCII case.
bool equalFold(std::string_view a, std::string_view b);

struct Request {
    std::string method;      // "GET", ...
    std::string target;      // as sent, e.g. "/a/b?x=1"
    std::string path;        // decoded path without the query
    std::string rawQuery;    // after '?', undecoded
    std::string host;        // the Host header (or the target's host for absolute-form targets)
    Headers headers;
    std::string body;        // whole body, read before the handler runs
    std::string remoteAddr;  // "ip:port"
    std::stop_token stop;    // requested when the connection is gone (may stay unset)
};

struct Response {
    int status = 200;
    Headers headers;
    std::string body;
    void write(std::string_view bytes) { body.append(bytes); }
};

using Handler = std::function<void(const Request&, Response&)>;

}  // namespace sv::http
