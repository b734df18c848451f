/*
 * Joins a folder and a name as UTF-8, using Go-style Windows joining there and std::filesystem's
 * operator/ elsewhere.
 */
#include "util/utf8_path.h"

#include "util/winpath.h"

namespace sv {

std::string pathIn(const std::string& dir, const std::string& name) {
#ifdef _WIN32
    return winpath::join({dir, name});
#else
    return pathUtf8(utf8Path(dir) / utf8Path(name));
#endif
}

}  // namespace sv
