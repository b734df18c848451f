/*
 * Creates a folder and its missing ancestors, parents first by recursion. It sets owner-only
 * permissions on each folder it creates and reports failures as Go-style "mkdir path: reason"
 * errors.
 */
#include "util/make_dirs.h"

#include <cctype>
#include <filesystem>

#include "util/utf8_path.h"

namespace sv {

namespace fs = std::filesystem;

namespace {

Error mkdirError(const fs::path& p, std::string why) {
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return Error("mkdir " + pathUtf8(p) + ": " + why);
}

Result<void> makeDirsAt(const fs::path& p) {
    std::error_code ec;
    auto st = fs::status(p, ec);
    if (!ec && fs::is_directory(st)) return {};
    if (!ec && fs::exists(st)) return Error("mkdir " + pathUtf8(p) + ": not a directory");
    fs::path parent = p.parent_path();
    // A root's parent is itself, and that ends the recursion.
    if (!parent.empty() && parent != p) {
        if (auto r = makeDirsAt(parent); !r) return r;
    }
    if (!fs::create_directory(p, ec)) {
        // create_directory returns false with no error code when the folder already exists.
        if (!ec || fs::is_directory(p)) return {};  // made by someone else meanwhile
        return mkdirError(p, ec.message());
    }
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
    return {};
}

}  // namespace

Result<void> makeDirs(const std::string& path) {
    try {
        // Exceptions raised below, such as a filesystem_error from is_directory, become an Error
        // that names the caller's path.
        return makeDirsAt(utf8Path(path));
    } catch (const std::exception& e) {
        return Error("mkdir " + path + ": " + e.what());
    }
}

}  // namespace sv
