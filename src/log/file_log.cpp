/*
 * Writes a log to a file. open() creates or empties the file at a UTF-8 path and wraps the handle.
 * write() formats each message with formatLogLine, writes it under the mutex and flushes it.
 * func() returns a LogFunc that holds the shared_ptr, so the file stays open as long as that
 * function exists.
 */
#include "log/file_log.h"

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "util/errno_text.h"
#include "util/utf8_path.h"

namespace sv {
namespace {

namespace fs = std::filesystem;

std::FILE* openTruncated(const fs::path& p) {
    std::error_code ec;
    // Existence is checked before fopen with "wb" creates the file. Only a file created here gets
    // owner-only permissions, and an error in the check counts as not existing.
    const bool existed = fs::exists(p, ec);
#ifdef _WIN32
    // The wide name: the narrow one would go through the ANSI code page.
    std::FILE* f = _wfopen(p.c_str(), L"wb");
#else
    std::FILE* f = std::fopen(p.c_str(), "wb");
#endif
    if (f && !existed) {
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    }
    return f;
}

}  // namespace

Result<std::shared_ptr<FileLog>> FileLog::open(const std::string& path) {
    const fs::path p = utf8Path(path);
    // errno is cleared so that a failure which sets none is not reported with an older value.
    errno = 0;
    std::FILE* f = openTruncated(p);
    if (!f) return Error("open " + path + ": " + errnoText(errno));
    return std::shared_ptr<FileLog>(new FileLog(f));
}

FileLog::~FileLog() { std::fclose(f_); }

void FileLog::write(std::string_view message) {
    const std::string line = formatLogLine(std::chrono::system_clock::now(), message);
    std::lock_guard lock(mu_);
    std::fwrite(line.data(), 1, line.size(), f_);
    std::fflush(f_);
}

LogFunc FileLog::func(std::shared_ptr<FileLog> log) {
    return [log](std::string_view m) { log->write(m); };
}

}  // namespace sv
