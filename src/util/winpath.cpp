#include "util/winpath.h"

#include <cstddef>

namespace sv::winpath {
namespace {

constexpr char kSep = '\\';

bool isSep(char c) { return c == '\\' || c == '/'; }

char toUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

// Whether s begins with prefix, letters compared without case, separators of
// either kind alike, and the prefix ending at a separator or the end.
bool hasPrefixFold(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (isSep(prefix[i])) {
            if (!isSep(s[i])) return false;
        } else if (toUpper(prefix[i]) != toUpper(s[i])) {
            return false;
        }
    }
    return s.size() == prefix.size() || isSep(s[prefix.size()]);
}

// The length of \\host\share (from prefixLen on, up to the second separator).
std::size_t uncLen(std::string_view path, std::size_t prefixLen) {
    int count = 0;
    for (std::size_t i = prefixLen; i < path.size(); ++i) {
        if (isSep(path[i]) && ++count == 2) return i;
    }
    return path.size();
}

std::size_t volumeNameLen(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') return 2;  // drive letter
    if (path.empty() || !isSep(path[0])) return 0;
    if (hasPrefixFold(path, R"(\\.\UNC)")) return uncLen(path, 8);
    if (hasPrefixFold(path, R"(\\.)") || hasPrefixFold(path, R"(\\?)") || hasPrefixFold(path, R"(\??)")) {
        // A device path: the component after the prefix belongs to the volume.
        if (path.size() == 3) return 3;
        const std::string_view rest = path.substr(4);
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (isSep(rest[i])) return 4 + i;
        }
        return path.size();
    }
    if (path.size() >= 2 && isSep(path[1])) return uncLen(path, 2);
    return 0;
}

// The output buffer of clean: it only copies once the output differs from
// the input, and that difference is what decides whether a colon or "\??"
// that cleaning moved to the front needs guarding.
struct LazyBuf {
    explicit LazyBuf(std::string_view p) : path(p) {}

    std::string_view path;
    std::string buf;
    bool allocated = false;
    std::size_t w = 0;

    char index(std::size_t i) const { return allocated ? buf[i] : path[i]; }
    void append(char c) {
        if (!allocated) {
            if (w < path.size() && path[w] == c) {
                ++w;
                return;
            }
            buf.assign(path.size(), '\0');
            buf.replace(0, w, path.substr(0, w));
            allocated = true;
        }
        if (w >= buf.size()) buf.resize(w + 1, '\0');
        buf[w++] = c;
    }
    void prepend(std::string_view prefix) {
        buf.insert(0, prefix);
        w += prefix.size();
    }
};

void postClean(LazyBuf& out, std::size_t volLen) {
    if (volLen != 0 || !out.allocated) return;
    // A colon in the first element would turn a relative path into a drive.
    for (char c : out.buf) {
        if (isSep(c)) break;
        if (c == ':') {
            out.prepend(".\\");
            return;
        }
    }
    // A leading \??\ would make a root local device path.
    if (out.buf.size() >= 3 && isSep(out.buf[0]) && out.buf[1] == '?' && out.buf[2] == '?') out.prepend("\\.");
}

std::string fromSlash(std::string s) {
    for (char& c : s) {
        if (c == '/') c = kSep;
    }
    return s;
}

}  // namespace

std::string clean(std::string_view original) {
    const std::size_t volLen = volumeNameLen(original);
    const std::string_view path = original.substr(volLen);
    if (path.empty()) {
        if (volLen > 1 && isSep(original[0]) && isSep(original[1])) return fromSlash(std::string(original));
        return std::string(original) + ".";
    }
    const bool rooted = isSep(path[0]);
    const std::size_t n = path.size();
    LazyBuf out(path);
    std::size_t r = 0, dotdot = 0;
    if (rooted) {
        out.append(kSep);
        r = dotdot = 1;
    }
    while (r < n) {
        if (isSep(path[r])) {
            ++r;  // empty element
        } else if (path[r] == '.' && (r + 1 == n || isSep(path[r + 1]))) {
            ++r;  // "."
        } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isSep(path[r + 2]))) {
            r += 2;  // "..": back to the last separator
            if (out.w > dotdot) {
                --out.w;
                while (out.w > dotdot && !isSep(out.index(out.w))) --out.w;
            } else if (!rooted) {
                if (out.w > 0) out.append(kSep);
                out.append('.');
                out.append('.');
                dotdot = out.w;
            }
        } else {
            if ((rooted && out.w != 1) || (!rooted && out.w != 0)) out.append(kSep);
            for (; r < n && !isSep(path[r]); ++r) out.append(path[r]);
        }
    }
    if (out.w == 0) out.append('.');
    postClean(out, volLen);

    std::string result(original.substr(0, volLen));
    if (out.allocated) {
        result.append(out.buf, 0, out.w);
    } else {
        result.append(path.substr(0, out.w));
    }
    return fromSlash(std::move(result));
}

std::string join(const std::vector<std::string>& elems) {
    std::string b;
    char last = 0;
    for (const std::string& elem : elems) {
        std::string_view e = elem;
        if (b.empty()) {
            // the first non-empty element goes in unchanged
        } else if (isSep(last)) {
            // No doubled separator: that would make a UNC path.
            while (!e.empty() && isSep(e.front())) e.remove_prefix(1);
            // \ followed by ?? would make a root local device path.
            if (b.size() == 1 && e.starts_with("??") && (e.size() == 2 || isSep(e[2]))) b += ".\\";
        } else if (last == ':') {
            // "C:" + "f" stays relative to the drive's current folder: "C:f".
        } else {
            b += kSep;
            last = kSep;
        }
        if (!e.empty()) {
            b.append(e);
            last = e.back();
        }
    }
    if (b.empty()) return "";
    return clean(b);
}

}  // namespace sv::winpath
