#pragma once
// Windows path joining and cleaning as Go's path/filepath does them on
// Windows, usable on any system: "\" separators, "/" accepted as one too,
// drive letters, UNC shares and device paths kept as the volume.
#include <string>
#include <string_view>
#include <vector>

namespace sv::winpath {

// filepath.Clean: the shortest equivalent path; doubled separators, "." and
// ".." elements resolved; "/" turned into "\".
std::string clean(std::string_view path);

// filepath.Join: the elements joined with "\" (empty ones skipped), cleaned.
std::string join(const std::vector<std::string>& elems);

}  // namespace sv::winpath
