#pragma once
// The body of a settings write: which key, which DWORD values.
#include <string>
#include <string_view>

#include "admin/platform.h"
#include "util/result.h"

namespace sv {

struct SetRequest {
    std::string Path;    // relative to the Blue Iris root, as sent
    DWordValues Values;  // empty when the body has none
};

// Bodies longer than this are read only this far.
inline constexpr std::size_t kSetBodyLimit = 65536;

// Decodes the first JSON value of the body's first kSetBodyLimit bytes; what
// follows that value is ignored. Member names match without regard to letter
// case; numbers in "values" must be whole, unsigned and fit in 32 bits.
// `null` decodes to an empty request.
Result<SetRequest> decodeSetBody(std::string_view body);

// The path with backslashes, slashes and spaces removed from both ends.
std::string trimPath(std::string_view path);

}  // namespace sv
