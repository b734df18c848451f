// Masking on any text: linear, and masking twice changes nothing more.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "admin/mask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string once = sv::maskString(text);
    // Masking must be idempotent: masking already-masked text has to return it unchanged, or the
    // run aborts.
    if (sv::maskString(once) != once) std::abort();
    auto half = text.substr(0, text.size() / 2);
    // The results are discarded, so these calls need only finish without crashing for each type,
    // with the value given both as one string and as a two-element list.
    for (const char* type : {"sz", "binary", "multi_sz", "dword"}) {
        (void)sv::maskValue(half, type, text);
        (void)sv::maskValue(half, type, std::vector<std::string>{text, half});
    }
    return 0;
}
