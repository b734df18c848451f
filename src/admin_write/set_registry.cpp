/*
 * Performs one settings write on a Blue Iris registry key and reports it. setRegistry validates
 * the request against the writable table and checks that the platform slots exist. It then reads
 * the key, refuses names whose current value isn't a DWORD, exports a backup, writes, and reads
 * again. numbersOf picks the requested names out of each read, and toJSON renders the reply.
 */
#include "admin_write/set_registry.h"

#include "admin_write/backup_files.h"
#include "admin_write/clocks.h"
#include "admin_write/writable.h"
#include "connector/connector.h"
#include "util/gofmt.h"
#include "util/make_dirs.h"
#include "util/utf8_path.h"

namespace sv {

namespace {

// The numbers the key holds under the requested names.
std::map<std::string, std::uint64_t> numbersOf(const RegKey& key, const DWordValues& names) {
    std::map<std::string, std::uint64_t> out;
    for (const auto& [name, _] : names) {
        auto it = key.Values.find(name);
        if (it == key.Values.end()) continue;
        // Only values held as unsigned 64-bit numbers are reported; a requested name the key
        // lacks, or holds as another type, is left out.
        if (const auto* n = std::get_if<std::uint64_t>(&it->second.Value)) out[name] = *n;
    }
    return out;
}

}  // namespace

json::Value toJSON(const SetReply& r) {
    json::Value v = json::Value::object();
    v["backup"] = r.backup;
    v["before"] = json::Value::object();
    for (const auto& [k, n] : r.before) v["before"][k] = n;
    v["after"] = json::Value::object();
    for (const auto& [k, n] : r.after) v["after"][k] = n;
    return v;
}

Result<SetReply> Connector::setRegistry(const std::string& path, const DWordValues& values) {
    // Validation comes before the platform check, so a request outside the table fails the same
    // way on every platform.
    if (auto r = checkWritable(path, values); !r) return r.error();
    if (!Slots.writeDWords || !Slots.exportKey || !Slots.readRegistry)
        return Error("settings can only be changed on Windows");

    auto before = Slots.readRegistry(path);
    if (!before) return before.error();
    for (const auto& [name, _] : values) {
        auto it = before->Values.find(name);
        // A name the key lacks is fine: the write creates it as a DWORD.
        if (it != before->Values.end() && it->second.Type != "dword") return Error(name + " isn't a number setting");
    }

    const std::string dir = backupDir();
    if (auto r = makeDirs(dir); !r) return r.error();
    const std::string name = backupName(path, writeClocks().wall());
    const std::string file = pathIn(dir, name);
    // The export runs before the write, so a failed backup means the key was never touched.
    if (auto r = Slots.exportKey(path, file); !r)
        return Error::wrap("backup failed, nothing changed: " + r.error().text(), r.error());

    if (auto r = Slots.writeDWords(path, values); !r) return r.error();

    SetReply reply;
    reply.backup = name;
    // before lists only names the key already had, so a value the write created appears in after
    // alone.
    reply.before = numbersOf(*before, values);
    // The write went through; a failed read afterwards only leaves "after" empty.
    if (auto after = Slots.readRegistry(path)) reply.after = numbersOf(*after, values);

    if (Logf) Logf("settings: " + path + " " + gofmt::map(values) + " (backup " + name + ")");
    return reply;
}

}  // namespace sv
