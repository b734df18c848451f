#pragma once
// The .reg backups taken before every settings write: their names and the
// pattern that decides which files count as backups.
#include <chrono>
#include <string>
#include <string_view>

namespace sv {

// "20261216-013005-encoders-streaming-0.reg": the local time of `when`, then
// the path with each run of other characters than letters and digits made one
// "-", leading and trailing "-" removed.
std::string backupName(const std::string& path, std::chrono::system_clock::time_point when);

// Whether `name` has the form of a backup file; only such files directly
// inside the backups folder are listed or restored.
bool isBackupName(std::string_view name);

}  // namespace sv
