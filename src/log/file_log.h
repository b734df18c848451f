#pragma once
// A log file: the service's "connector.log", emptied when opened, one whole
// line per message in the standard line form.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "log/log.h"
#include "util/result.h"

namespace sv {

class FileLog {
public:
    // Opens path (UTF-8) for writing, created owner-only when missing and
    // emptied when present.
    static Result<std::shared_ptr<FileLog>> open(const std::string& path);

    ~FileLog();
    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;

    // Writes the message as one line, dated, and flushes it.
    void write(std::string_view message);

    // A log function that writes here and keeps the file open.
    static LogFunc func(std::shared_ptr<FileLog> log);

private:
    explicit FileLog(std::FILE* f) : f_(f) {}
    std::mutex mu_;
    std::FILE* f_;
};

}  // namespace sv
