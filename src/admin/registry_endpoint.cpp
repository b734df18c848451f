/*
 * Builds the handler that reads one registry key. It answers 501 when no reader was given and
 * rejects any path holding "..". A read failure becomes 404, and the key is written masked as
 * JSON.
 */
#include "admin/endpoints.h"
#include "admin/mask.h"
#include "admin/query.h"
#include "admin/registry_json.h"
#include "admin/write_json.h"
#include "admin_write/set_body.h"
#include "http/error.h"

namespace sv {

http::Handler registryHandler(std::function<Result<RegKey>(const std::string& path)> read) {
    return [read = std::move(read)](const http::Request& r, http::Response& w) {
        if (!read) {
            http::replyError(w, "registry only on Windows", 501);
            return;
        }
        // The ".." test runs on the trimmed path, which is the same string the reader is given.
        std::string path = trimPath(queryValue(r.rawQuery, "path"));
        if (path.find("..") != std::string::npos) {
            http::replyError(w, "bad path", 400);
            return;
        }
        auto key = read(path);
        if (!key) {
            http::replyError(w, key.error().text(), 404);
            return;
        }
        writeJSON(w, toJSON(MaskKey(*key)));
    };
}

}  // namespace sv
