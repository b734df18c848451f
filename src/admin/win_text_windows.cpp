/*
 * Converts text between UTF-8 and UTF-16 with the Windows API and turns error codes into errors
 * carrying the system's message. Each conversion sizes its output with a first call and fills it
 * with a second. systemError looks the message up in US English, then in the system's choice, and
 * trims it.
 */
#include "admin/win_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace sv::win {

std::wstring wide(std::string_view utf8) {
    // An empty input returns early because a zero length would make the sizing call fail; a failed
    // sizing likewise gives an empty result.
    if (utf8.empty()) return L"";
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return L"";
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(std::wstring_view wide) {
    if (wide.empty()) return "";
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    if (n <= 0) return "";
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

namespace {

// FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its pointer through
// buf, hence the cast of &buf; LocalFree releases it.
std::wstring formatMessage(DWORD code, DWORD lang) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, lang, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text;
    if (n > 0 && buf) text.assign(buf, n);
    if (buf) LocalFree(buf);
    return text;
}

}  // namespace

Error systemError(std::uint32_t code) {
    // English first: the texts reach the phone app, whatever the PC's language.
    std::wstring text = formatMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (text.empty()) text = formatMessage(code, 0);
    // System messages end in a line break, which is trimmed along with any trailing spaces.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    // A code with no message in either language becomes "Windows error " followed by its number.
    std::string msg = text.empty() ? "Windows error " + std::to_string(code) : utf8(text);
    // These three codes mark a missing file, path or service as NotFound; every other code is
    // Other.
    bool notFound = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                    code == ERROR_SERVICE_DOES_NOT_EXIST;
    return Error(std::move(msg), notFound ? ErrorKind::NotFound : ErrorKind::Other);
}

Error lastError() { return systemError(GetLastError()); }

}  // namespace sv::win
