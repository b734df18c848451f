#pragma once
// Creating a folder with its missing parents, for the owner only.
#include <string>

#include "util/result.h"

namespace sv {

// Like Go's os.MkdirAll(path, 0700): nothing to do when the folder exists;
// an error names the part that failed ("mkdir /x/y: permission denied").
Result<void> makeDirs(const std::string& path);

}  // namespace sv
