#pragma once
// Helpers of the Windows tests: the test program's folder, seeded registry
// keys below the Blue Iris root that remove themselves, and temporary folders.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "admin/registry.h"
#include "admin/win_text.h"
#include "fixtures/temp_dir.h"

namespace sv::testing {

// The folder of win_tests.exe, where the helper programs lie too.
inline std::filesystem::path programDir() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return std::filesystem::path(std::wstring(buf, n)).parent_path();
}

inline std::string helperExe(const std::string& name) {
    return win::utf8((programDir() / (name + ".exe")).wstring());
}

// A key below the Blue Iris root (64-bit view), created afresh and deleted
// with its subkeys when the test ends.
class SeededKey {
public:
    explicit SeededKey(std::string relative) : relative_(std::move(relative)) {
        remove();
        HKEY k = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, win::wide(fullKeyPath(relative_)).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &k, nullptr);
        key_ = k;
    }
    ~SeededKey() {
        if (key_) RegCloseKey(key_);
        remove();
    }
    SeededKey(const SeededKey&) = delete;
    SeededKey& operator=(const SeededKey&) = delete;

    bool ok() const { return key_ != nullptr; }
    const std::string& path() const { return relative_; }

    void set(const std::string& name, DWORD type, const void* data, DWORD size) {
        RegSetValueExW(key_, name.empty() ? nullptr : win::wide(name).c_str(), 0, type,
                       static_cast<const BYTE*>(data), size);
    }
    void setDWord(const std::string& name, std::uint32_t n) { set(name, REG_DWORD, &n, 4); }
    void setQWord(const std::string& name, std::uint64_t n) { set(name, REG_QWORD, &n, 8); }
    void setText(const std::string& name, const std::string& text, DWORD type = REG_SZ) {
        std::wstring w = win::wide(text);
        set(name, type, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    }
    void setTexts(const std::string& name, const std::vector<std::string>& texts) {
        std::wstring w;
        for (const auto& t : texts) w += win::wide(t) + L'\0';
        w += L'\0';
        set(name, REG_MULTI_SZ, w.data(), static_cast<DWORD>(w.size() * sizeof(wchar_t)));
    }
    void setBytes(const std::string& name, const std::vector<std::uint8_t>& bytes, DWORD type = REG_BINARY) {
        set(name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    void addSubkey(const std::string& name) {
        HKEY k = nullptr;
        if (RegCreateKeyExW(key_, win::wide(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            nullptr, &k, nullptr) == ERROR_SUCCESS) {
            RegCloseKey(k);
        }
    }
    void remove() {
        HKEY root = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &root) ==
            ERROR_SUCCESS) {
            RegDeleteTreeW(root, win::wide(fullKeyPath(relative_)).c_str());
            RegCloseKey(root);
        }
    }

private:
    std::string relative_;
    HKEY key_ = nullptr;
};

// The DWORD of a value, or nothing when it is missing or of another type.
inline std::optional<std::uint32_t> readDWord(const std::string& relative, const std::string& name) {
    DWORD n = 0, size = sizeof(n), type = 0;
    LONG rc = RegGetValueW(HKEY_LOCAL_MACHINE, win::wide(fullKeyPath(relative)).c_str(),
                           win::wide(name).c_str(), RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY, &type, &n, &size);
    if (rc != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return n;
}

// A fresh folder, removed with its content when the test ends.
class TempFolder {
public:
    explicit TempFolder(const std::string& name) : path_(tempDir(name)) {
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return win::utf8(path_.wstring()); }

private:
    std::filesystem::path path_;
};

}  // namespace sv::testing
