/*
 * Reads one registry key below the Blue Iris root into a RegKey: first its subkey names, then each
 * value, decoded by the type it reports. Enumeration gives the names, a separate query gives each
 * value's type, and valueData fetches the bytes, which small helpers turn into text, lists,
 * numbers or hex. A value that fails to read keeps its type but gets that type's empty data, so a
 * bad value doesn't fail the key.
 */
#include <cstring>

#include "admin/win_text.h"
#include "admin/windows_ops.h"

namespace sv {

namespace {

// Owns one opened registry key and closes it when destroyed. out() hands its slot to
// RegOpenKeyExW, and copying is deleted so the key is closed once.
class KeyHandle {
public:
    KeyHandle() = default;
    ~KeyHandle() {
        if (h_) RegCloseKey(h_);
    }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    HKEY* out() { return &h_; }
    HKEY get() const { return h_; }

private:
    HKEY h_ = nullptr;
};

// Longest names the registry allows, in UTF-16 units, with room for the NUL.
constexpr DWORD kMaxKeyName = 256;
constexpr DWORD kMaxValueName = 16384;

// Gathers names by index until the enumeration stops. len is reset before each call because the
// call overwrites it with the name's length without the NUL.
std::vector<std::string> subkeyNames(HKEY key) {
    std::vector<std::string> names;
    std::vector<wchar_t> buf(kMaxKeyName);
    for (DWORD i = 0;; ++i) {
        DWORD len = kMaxKeyName;
        if (RegEnumKeyExW(key, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;  // the end, or a failure: what was gathered counts
        }
        names.push_back(win::utf8(std::wstring_view(buf.data(), len)));
    }
    return names;
}

// Names stay in UTF-16 so each value can be queried again by its exact name, without a round trip
// through UTF-8.
std::vector<std::wstring> valueNames(HKEY key) {
    std::vector<std::wstring> names;
    std::vector<wchar_t> buf(kMaxValueName);
    for (DWORD i = 0;; ++i) {
        DWORD len = kMaxValueName;
        if (RegEnumValueW(key, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(buf.data(), len);
    }
    return names;
}

// The value's bytes when it still has the type it was enumerated with.
bool valueData(HKEY key, const std::wstring& name, DWORD type, std::vector<BYTE>& data) {
    DWORD size = 0;
    DWORD got = 0;
    // A first query with no buffer only learns the current size. The loop then reads, with up to
    // four tries in case the value grows between calls.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &got, nullptr, &size) != ERROR_SUCCESS) return false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        data.assign(size, 0);
        DWORD len = size;
        LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &got, data.empty() ? nullptr : data.data(), &len);
        if (rc == ERROR_MORE_DATA) {
            // For example, a 100-byte buffer becomes 150 when the call reports 150; if the report
            // isn't larger, 100 becomes 202.
            size = len > size ? len : size * 2 + 2;  // grew in between
            continue;
        }
        // A value rewritten with another type since it was enumerated counts as a failed read.
        if (rc != ERROR_SUCCESS || got != type) return false;
        data.resize(len);
        return true;
    }
    return false;
}

// Reinterprets the bytes as UTF-16 units; an odd last byte is dropped.
std::vector<wchar_t> units(const std::vector<BYTE>& data) {
    std::vector<wchar_t> u(data.size() / 2);
    if (!u.empty()) std::memcpy(u.data(), data.data(), u.size() * 2);
    return u;
}

// Text up to the first NUL.
std::string text(const wchar_t* p, std::size_t n) {
    std::size_t len = 0;
    while (len < n && p[len] != 0) ++len;
    return win::utf8(std::wstring_view(p, len));
}

// The texts of a REG_MULTI_SZ: each ended by a NUL; the list's own final NUL
// ends nothing, and a last text without its NUL is left out.
std::vector<std::string> texts(const std::vector<BYTE>& data) {
    auto u = units(data);
    std::vector<std::string> out;
    std::size_t n = u.size();
    // Example: units a,NUL,b,NUL,NUL lose the final NUL, and the NULs at 1 and 3 give ["a","b"].
    // Units a,NUL,b give only ["a"], and NUL,NUL gives [""].
    if (n > 0 && u[n - 1] == 0) --n;
    std::size_t from = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (u[i] == 0) {
            out.push_back(win::utf8(std::wstring_view(u.data() + from, i - from)));
            from = i + 1;
        }
    }
    return out;
}

// Lowercase hex with two digits per byte: 0xA5 becomes "a5", and no data gives "".
std::string hex(const std::vector<BYTE>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (BYTE b : data) {
        out += digits[b >> 4];
        out += digits[b & 0xf];
    }
    return out;
}

std::uint64_t littleEndian(const std::vector<BYTE>& data) {
    std::uint64_t n = 0;
    // Walks from the last byte down, so the first byte ends up lowest: bytes 34 12 00 00 give
    // 0x1234.
    for (std::size_t i = data.size(); i-- > 0;) n = (n << 8) | data[i];
    return n;
}

// One value by its type; a failed read gives the type's empty value.
RegValue readValue(HKEY key, const std::wstring& name, DWORD type) {
    std::vector<BYTE> data;
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            std::string s;
            if (valueData(key, name, type, data)) {
                auto u = units(data);
                s = text(u.data(), u.size());
            }
            return {type == REG_SZ ? "sz" : "expand_sz", s};
        }
        case REG_DWORD:
        case REG_QWORD: {
            std::size_t want = type == REG_DWORD ? 4 : 8;
            std::uint64_t n = 0;
            // Data of any length other than the type's 4 or 8 bytes leaves the number at 0.
            if (valueData(key, name, type, data) && data.size() == want) n = littleEndian(data);
            return {type == REG_DWORD ? "dword" : "qword", n};
        }
        case REG_MULTI_SZ: {
            std::vector<std::string> list;
            if (valueData(key, name, type, data)) list = texts(data);
            return {"multi_sz", list};
        }
        case REG_BINARY: {
            std::string s;
            if (valueData(key, name, type, data)) s = hex(data);
            return {"binary", s};
        }
        default:
            // Types with no decoder here are reported as binary with no data, without being read.
            return {"binary", std::string()};
    }
}

}  // namespace

Result<RegKey> readRegistryWindows(const std::string& path) {
    std::string full = fullKeyPath(path);
    KeyHandle key;
    // KEY_WOW64_64KEY opens the 64-bit view even from a 32-bit build, the view reg export and
    // import use with /reg:64.
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, win::wide(full).c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                            key.out());
    // The error names the full subkey path. KeyHandle closes the key on every return.
    if (rc != ERROR_SUCCESS) return Error::withContext(full, win::systemError(static_cast<DWORD>(rc)));

    RegKey out;
    out.Path = path;
    out.Subkeys = subkeyNames(key.get());
    for (const auto& name : valueNames(key.get())) {
        DWORD type = 0;
        // Only the type is fetched here, to pick the decoder; a value whose type can't be queried
        // is left out.
        if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) {
            continue;
        }
        out.Values[win::utf8(name)] = readValue(key.get(), name, type);
    }
    return out;
}

}  // namespace sv
