#pragma once
// The Windows operations that fill the admin API's platform slots, and the
// pieces they are made of. Windows builds only.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winsvc.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "admin/platform.h"
#include "admin/registry.h"
#include "util/result.h"

namespace sv {

// Reads one key below the Blue Iris root (64-bit view), unmasked, one level
// deep. A key that can't be opened fails with "<full subkey path>: <system
// message>".
Result<RegKey> readRegistryWindows(const std::string& path);

// Sets REG_DWORD values in an existing key; values set before a failure
// stay set.
Result<void> writeDWordsWindows(const std::string& path, const DWordValues& values);

// `reg export` of the key and its subkeys into `file`, overwriting it.
Result<void> exportKeyWindows(const std::string& path, const std::string& file);

// `reg import` of a .reg file.
Result<void> importRegWindows(const std::string& file);

// Stops the Blue Iris service if it isn't stopped, starts it and waits for
// each state, 90 seconds at most each.
Result<void> restartBlueIrisWindows();

// The Blue Iris service, opened with full access: by the service name
// "BlueIris" or "Blue Iris", else the first service whose command line holds
// blueiris.exe in any letter case. The caller closes the handle.
Result<SC_HANDLE> findBlueIrisService(SC_HANDLE manager);

// Polls the service once a second until it reports `state` or `limit` ends.
Result<void> waitState(SC_HANDLE service, DWORD state, std::chrono::milliseconds limit);

// What a finished program left.
struct ProgramRun {
    std::uint32_t exitCode = 0;
    std::string output;  // standard output and standard error, interleaved
};

// Runs `program` (a full path) without a shell: each argument quoted by the
// standard rules, no window, NUL as standard input, standard output and
// error on one pipe. A program still running after `limit` is ended and the
// run fails.
Result<ProgramRun> runProgram(const std::string& program, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit);

// Runs the system's reg.exe; fails with "<run error>: <output, trimmed>" when
// it can't be run or ends with a non-zero exit code ("exit status N").
Result<void> runReg(const std::vector<std::string>& args);

// How long reg may take: an export of a large Blue Iris tree takes seconds.
inline constexpr std::chrono::seconds kRegTimeLimit{120};

}  // namespace sv
