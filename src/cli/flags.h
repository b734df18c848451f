#pragma once
// A command-line flag set with the rules of Go's flag package, for string
// flags: -name value, -name=value, --name like -name, "--" ends the flags,
// a lone "-" or the first non-flag argument stops parsing.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sv::cli {

struct ParseResult {
    enum class Status { Parsed, Help, Error };
    Status status = Status::Parsed;
    // "flag provided but not defined: -x" and the like, for Status::Error.
    std::string error;
};

class FlagSet {
public:
    explicit FlagSet(std::string name) : name_(std::move(name)) {}

    // Registers a string flag; a second definition of a name replaces the first.
    void define(std::string name, std::string defaultValue, std::string usage);

    // Parses the arguments after the command. Values set before a failure stay
    // set. The caller prints: on Help the usage(), on Error the error text and
    // a line feed followed by the usage().
    ParseResult parse(const std::vector<std::string>& args);

    // The flag's value: what the arguments gave, or its default. Empty for an
    // undefined name.
    std::string value(std::string_view name) const;

    // The arguments after the flags, where parsing stopped.
    const std::vector<std::string>& rest() const { return rest_; }

    // "Usage of run:\n" and each flag in name order, as Go's PrintDefaults.
    std::string usage() const;

private:
    struct Flag {
        std::string defaultValue;
        std::string usage;
        std::string value;
    };
    std::string name_;
    std::map<std::string, Flag, std::less<>> flags_;
    std::vector<std::string> rest_;
};

}  // namespace sv::cli
