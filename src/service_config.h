#pragma once
// What the Windows service is registered with: its identity, the command line
// of its executable, the recovery actions and where install puts the program.
// Plain data, so the values can be checked off Windows; the numbers are the
// Windows API's (service_windows.cpp checks them against <windows.h>).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sv::svc {

inline constexpr const char* kServiceName = "VelquorSorvane";
inline constexpr const char* kDisplayName = "Velquor Sorvane Connector";
inline constexpr const char* kDescription =
    "Lets the Velquor Sorvane app reach Blue Iris on this PC, without port forwarding.";
inline constexpr const char* kExeName = "sorvane-connector.exe";

inline constexpr std::uint32_t kWin32OwnProcess = 0x10;  // SERVICE_WIN32_OWN_PROCESS
inline constexpr std::uint32_t kAutoStart = 2;           // SERVICE_AUTO_START
inline constexpr std::uint32_t kErrorIgnore = 0;         // SERVICE_ERROR_IGNORE
inline constexpr std::uint32_t kActionRestart = 1;       // SC_ACTION_RESTART

// One failure action: what the service control manager does and after how
// long.
struct RecoveryAction {
    std::uint32_t Type = 0;
    std::uint32_t DelayMs = 0;
    bool operator==(const RecoveryAction&) const = default;
};

// The failure actions: the first, the second, and the last for every later
// failure; the count starts again after ResetPeriodSeconds without one.
struct RecoveryPlan {
    std::uint32_t ResetPeriodSeconds = 0;
    std::vector<RecoveryAction> Actions;
};

// Everything CreateService and ChangeServiceConfig2 are given. Account,
// dependencies and load order group stay unset: the service runs as
// LocalSystem.
struct ServiceConfig {
    std::string Name;
    std::string DisplayName;
    std::string Description;
    std::uint32_t ServiceType = 0;
    std::uint32_t StartType = 0;
    std::uint32_t ErrorControl = 0;
    std::string BinaryPath;
    RecoveryPlan Recovery;
};

// The service as install registers it, running exePath without arguments.
ServiceConfig serviceConfig(const std::string& exePath);

// Restart after 5 s, then 30 s, then 60 s; the count resets after a day.
RecoveryPlan recoveryPlan();

// "ProgramFiles" (or C:\Program Files when empty) joined with
// Velquor\Sorvane Connector.
std::string installFolderFrom(const std::string& programFiles);
// The installed executable in that folder.
std::string installTargetFrom(const std::string& programFiles);

// One argument quoted for a Windows command line as Go's syscall.EscapeArg
// does it: unchanged unless it holds a blank, tab, quote or backslash; quoted
// when it holds a blank or tab; quotes escaped with the backslashes before
// them doubled.
std::string escapeArg(std::string_view arg);

}  // namespace sv::svc
