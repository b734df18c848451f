// The settings write body reader on any body.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "admin_write/set_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto req = sv::decodeSetBody(body);
    // A rejected body must carry a non-empty error message.
    if (!req) {
        if (req.error().text().empty()) std::abort();
        return 0;
    }
    // After trimming, neither end of the path may be a backslash, a slash or a space; an empty
    // path gives 'x' for both ends, so it passes.
    std::string path = sv::trimPath(req->Path);
    for (char end : {path.empty() ? 'x' : path.front(), path.empty() ? 'x' : path.back()})
        if (end == '\\' || end == '/' || end == ' ') std::abort();
    return 0;
}
