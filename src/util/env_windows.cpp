#include "util/env.h"
#include "admin/win_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace sv {

std::string envValue(const char* name) {
    const std::wstring wname = win::wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return "";
        if (n < value.size()) {
            value.resize(n);
            return win::utf8(value);
        }
        value.resize(n);  // n counts the terminator when the buffer was too small
    }
}

}  // namespace sv
