#pragma once
// Text between the program (UTF-8) and the Windows API (UTF-16), and Windows
// error codes as errors. Windows builds only.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace sv::win {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);

// The system's message for an error code, without the trailing line break,
// as the error's text; "file not found" codes are of kind NotFound.
Error systemError(std::uint32_t code);
// The same for GetLastError().
Error lastError();

}  // namespace sv::win
