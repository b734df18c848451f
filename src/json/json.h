#pragma once
// The program's JSON conventions, in one place: how every reply, request body,
// stored file and Blue Iris exchange is written and read.
//
// Writing: members of maps sorted by name (byte order), members of records in
// declared order; <, > and & written as \u003c, \u003e, \u0026, U+2028/U+2029
// escaped, invalid UTF-8 written as U+FFFD; numbers in their shortest form.
// Reading: invalid UTF-8 accepted and turned into U+FFFD; record members
// matched to fields without regard to letter case, exact match preferred, the
// later of repeated members winning.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace sv::json {

namespace detail {
// An object that keeps every member as it came, repeats included, so that
// record reading can apply "the later member wins" across letter cases.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct MultiMap : nlohmann::ordered_map<Key, T, IgnoredLess, Allocator> {
    using Base = nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>;
    using Base::Base;
    T& operator[](const Key& key) {
        this->emplace_back(key, T{});
        return this->back().second;
    }
};
}  // namespace detail

// A generic value: objects are maps with exactly compared, sorted names.
using Value = nlohmann::json;
// A value whose objects keep their members in the order they were added:
// what records are written as.
using Ordered = nlohmann::ordered_json;
// A parsed value whose objects keep their members in document order,
// repeats included: what records are read from.
using Members = nlohmann::basic_json<detail::MultiMap>;

// Compact form, no line feed at the end.
std::string write(const Value& v);
std::string write(const Ordered& v);
// One member per line, indented by one space per level, "key": value, empty
// objects and lists as {} and []. No line feed at the end.
std::string writeIndented(const Value& v);
std::string writeIndented(const Ordered& v);

// The whole text must be one JSON value with nothing but white space after it.
Result<Value> parse(std::string_view text);
Result<Members> parseMembers(std::string_view text);
// Reads only the first JSON value of the text, ignoring what follows it, as a
// stream reader does.
Result<Members> parseFirstMembers(std::string_view text);

// Reads an object into a record: bind each field, then read. Members that
// match no field are ignored; null leaves a field as it is; a member of the
// wrong type is an error.
class Record {
public:
    using Setter = std::function<Result<void>(const Members&)>;

    Record& field(std::string name, std::string& out);
    Record& field(std::string name, bool& out);
    Record& field(std::string name, std::int64_t& out);
    Record& field(std::string name, double& out);
    Record& field(std::string name, std::vector<std::string>& out);
    // Any other type: the setter gets the member's value (never null).
    Record& field(std::string name, Setter set);

    // `v` must be an object or null (null reads nothing).
    Result<void> read(const Members& v) const;

private:
    struct Binding {
        std::string name;
        Setter set;
    };
    std::vector<Binding> fields_;
};

// "string", "number", ... as Go names a JSON value's kind in its errors.
std::string kindName(const Members& v);
// The error for a member of the wrong type.
Error typeError(const Members& v, std::string_view field, std::string_view want);

}  // namespace sv::json
