#include <filesystem>

#include "admin/query.h"
#include "admin/write_json.h"
#include "admin_write/backup_files.h"
#include "admin_write/write_routes.h"
#include "http/error.h"
#include "util/utf8_path.h"

namespace sv {

void serveBackups(Connector& c, const http::Request&, http::Response& w) {
    json::Value list = json::Value::array();  // [] rather than null when there are none
    for (auto& name : c.backups()) list.push_back(std::move(name));
    writeJSON(w, json::Value{{"backups", std::move(list)}});
}

void serveRestore(Connector& c, const http::Request& r, http::Response& w) {
    const std::string name = queryValue(r.rawQuery, "name");
    // The pattern admits no folder part, "..", or separator: nothing outside
    // the backups folder is ever looked at.
    if (r.method != "POST" || !isBackupName(name)) return http::replyError(w, "POST ?name=<backup file>", 400);
    if (!c.Slots.importReg) return http::replyError(w, "only on Windows", 501);

    const std::string file = pathIn(c.backupDir(), name);
    std::error_code ec;
    if (auto st = std::filesystem::status(utf8Path(file), ec); ec || !std::filesystem::exists(st))
        return http::replyError(w, "no such backup", 404);

    if (auto res = c.Slots.importReg(file); !res) return http::replyError(w, res.error().text(), 500);
    if (c.Logf) c.Logf("settings: restored " + name);
    writeJSON(w, json::Value{{"restored", name}});
}

}  // namespace sv
