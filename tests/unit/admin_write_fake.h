#pragma once
// An in-memory Blue Iris registry and recording stand-ins for the Windows
// operations of the settings routes, plus a router that serves them.
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "admin/platform.h"
#include "connector/connector.h"
#include "http/router.h"
#include "fixtures/requests.h"

namespace sv::testing {

struct FakeWindows {
    std::map<std::string, RegKey> keys;  // by path relative to the Blue Iris root
    std::vector<std::string> calls;      // "read <path>", "export <path>", "write <path>", "import <file>", "restart"
    std::optional<Error> readErr, secondReadErr, exportErr, writeErr, importErr, restartErr;
    int exports = 0;

    void dword(const std::string& path, const std::string& name, std::uint64_t n) {
        keys[path].Path = path;
        keys[path].Values[name] = RegValue{"dword", n};
    }
    void text(const std::string& path, const std::string& name, std::string s) {
        keys[path].Path = path;
        keys[path].Values[name] = RegValue{"sz", std::move(s)};
    }

    Platform slots() {
        Platform p;
        p.readRegistry = [this](const std::string& path) -> Result<RegKey> {
            calls.push_back("read " + path);
            int reads = 0;  // since calls was last cleared
            for (const auto& c : calls) reads += c.rfind("read ", 0) == 0;
            if (readErr) return *readErr;
            if (reads > 1 && secondReadErr) return *secondReadErr;
            auto it = keys.find(path);
            if (it == keys.end()) return Error(fullKeyPath(path) + ": The system cannot find the file specified.");
            return it->second;
        };
        p.exportKey = [this](const std::string& path, const std::string& file) -> Result<void> {
            calls.push_back("export " + path);
            if (exportErr) return *exportErr;
            // Like "reg export ... /y": the file is written, an older one replaced.
            std::ofstream(file, std::ios::binary | std::ios::trunc) << "export " << ++exports << " of " << path;
            exportedTo.push_back(file);
            return {};
        };
        p.writeDWords = [this](const std::string& path, const DWordValues& values) -> Result<void> {
            calls.push_back("write " + path);
            if (writeErr) return *writeErr;
            for (const auto& [name, n] : values) dword(path, name, n);
            return {};
        };
        p.importReg = [this](const std::string& file) -> Result<void> {
            calls.push_back("import " + file);
            if (importErr) return *importErr;
            return {};
        };
        p.restartBlueIris = [this]() -> Result<void> {
            calls.push_back("restart");
            if (restartErr) return *restartErr;
            return {};
        };
        return p;
    }

    std::vector<std::string> exportedTo;  // backup files, full paths
};

// Serves one request through a router that holds only the write routes.
inline http::Response serveWrite(Connector& c, std::string method, std::string target, std::string body = "") {
    http::Router router;
    c.addWriteHandlers(router);
    http::Request r = makeRequest(std::move(method), std::move(target), std::move(body));
    http::Response w;
    router.serve(r, w);
    return w;
}

}  // namespace sv::testing
