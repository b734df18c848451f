#pragma once
// One Blue Iris registry key with its typed values, as the registry reader
// gives it and the registry endpoint answers it.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace sv {

// A value's data by its type: text ("sz", "expand_sz", "binary" as hex),
// number ("dword", "qword"), list of texts ("multi_sz"), or nothing.
using RegData = std::variant<std::monostate, std::string, std::uint64_t, std::vector<std::string>>;

struct RegValue {
    std::string Type;
    RegData Value;
};

struct RegKey {
    std::string Path;                      // relative to the Blue Iris root; "" for the root
    std::vector<std::string> Subkeys;      // in the registry's enumeration order
    std::map<std::string, RegValue> Values;  // the unnamed default value under ""
};

// HKEY_LOCAL_MACHINE\ + this is Blue Iris's settings tree.
inline constexpr const char* kBlueIrisRoot = "SOFTWARE\\Perspective Software\\Blue Iris";

// The full subkey path below HKEY_LOCAL_MACHINE of a path relative to the
// Blue Iris root.
inline std::string fullKeyPath(const std::string& relative) {
    std::string full = kBlueIrisRoot;
    if (!relative.empty()) full += "\\" + relative;
    return full;
}

}  // namespace sv
