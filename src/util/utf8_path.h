#pragma once
// File system paths from and to UTF-8 text. A plain std::string path means the
// ANSI code page on Windows, which cannot hold every folder name.
#include <filesystem>
#include <string>
#include <string_view>

namespace sv {

inline std::filesystem::path utf8Path(std::string_view s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

inline std::string pathUtf8(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

// A file or folder inside a folder, as UTF-8 text; joined as Go's
// filepath.Join does on this system.
std::string pathIn(const std::string& dir, const std::string& name);

}  // namespace sv
