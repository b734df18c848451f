#include "admin_write/backup_files.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>

#include <re2/re2.h>

#include "connector/connector.h"
#include "util/local_time.h"
#include "util/utf8_path.h"

namespace sv {

namespace fs = std::filesystem;

std::string backupName(const std::string& path, std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    const std::tm tm = localTime(t);
    char stamp[32];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);

    std::string label;
    bool gap = false;
    for (char c : path) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap && !label.empty()) label += '-';
        gap = false;
        label += c;
    }
    return std::string(stamp, n) + "-" + label + ".reg";
}

bool isBackupName(std::string_view name) {
    static const RE2 pattern(R"(^[0-9]{8}-[0-9]{6}-[A-Za-z0-9-]+\.reg$)");
    return RE2::PartialMatch(name, pattern);
}

std::string Connector::backupDir() { return pathIn(Dir, "backups"); }

std::vector<std::string> Connector::backups() {
    std::vector<std::string> names;
    // A folder that cannot be read (none yet, say) holds no backups; entries
    // read before an error still count.
    std::error_code ec;
    fs::directory_iterator it(utf8Path(backupDir()), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name;
        try {
            auto u8 = it->path().filename().u8string();
            name.assign(u8.begin(), u8.end());
        } catch (const std::exception&) {
            continue;  // a Windows name that is not UTF-16 is no backup's
        }
        if (isBackupName(name)) names.push_back(std::move(name));
    }
    // Names begin with their time stamp: descending order is newest first.
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

}  // namespace sv
