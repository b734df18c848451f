/*
 * The non-Windows side of service.h, where there is no service manager: the check says false,
 * runService does nothing, and install and uninstall fail with one message. copyFile copies the
 * file with C stdio.
 */
#include "service.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "util/errno_text.h"

namespace sv {

namespace {
Error noService() { return Error("the Windows service exists only on Windows"); }

Error pathError(const char* op, const std::string& path, int err) {
    return Error(std::string(op) + " " + path + ": " + errnoText(err));
}
}  // namespace

bool startedByServiceManager() { return false; }

void runService() {}

Result<void> installService() { return noService(); }

Result<void> uninstallService() { return noService(); }

Result<void> copyFile(const std::string& source, const std::string& target) {
    errno = 0;
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) return pathError("open", source, errno);
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (!out) {
        const int err = errno;
        std::fclose(in);
        return pathError("open", target, err);
    }
    std::vector<char> buf(64 * 1024);
    Result<void> res;
    for (;;) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), in);
        // A short read means end of file unless ferror is set. A read error ends the copy, leaving
        // in target the bytes already written.
        if (n < buf.size() && std::ferror(in)) {
            res = pathError("read", source, errno);
            break;
        }
        if (n > 0 && std::fwrite(buf.data(), 1, n, out) != n) {
            res = pathError("write", target, errno);
            break;
        }
        // A short read without an error is end of file.
        if (n < buf.size()) break;
    }
    const int closed = std::fclose(out);
    // Closing flushes buffered data, so a close failure is reported, but only when no earlier
    // error is already being returned.
    if (res && closed != 0) res = pathError("close", target, errno);
    std::fclose(in);
    return res;
}

}  // namespace sv
