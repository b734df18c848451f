/*
 * Seals and opens with DPAPI under the process's account: the input is handed over as a blob,
 * UI_FORBIDDEN rules out prompts, and the buffer DPAPI returns is copied into a string before
 * LocalFree releases it.
 */
#include "push/protect.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wincrypt.h>

#include "admin/win_text.h"
#include "push/dpapi_flags.h"

namespace sv {

// Compilation fails if the values kept in dpapi_flags.h stop matching the Windows constants.
static_assert(kDpapiFlags == CRYPTPROTECT_UI_FORBIDDEN);
static_assert(kDpapiLocalMachine == CRYPTPROTECT_LOCAL_MACHINE);

// DPAPI under the process's account: only that account (for the service,
// LocalSystem) can undo it.
Result<std::string> dpapi(std::string_view data, bool protect) {
    if (data.empty()) return Error("nothing to protect");
    DATA_BLOB in{static_cast<DWORD>(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
    DATA_BLOB out{0, nullptr};
    BOOL ok = protect ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, kDpapiFlags, &out)
                      : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, kDpapiFlags, &out);
    if (!ok) return win::lastError();
    std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return result;
}

}  // namespace sv
