#pragma once
// The flags dpapi hands to CryptProtectData and CryptUnprotectData, kept
// apart so their meaning can be checked off Windows (Wine's DPAPI ignores the
// account, so only the arguments can be checked there).
#include <cstdint>

namespace sv {

// CRYPTPROTECT_UI_FORBIDDEN alone: never a prompt (a service has no desktop),
// and the protection stays tied to the account the process runs under.
inline constexpr std::uint32_t kDpapiFlags = 0x1;

// CRYPTPROTECT_LOCAL_MACHINE: would let every account on the PC unprotect the
// saved login. Never set.
inline constexpr std::uint32_t kDpapiLocalMachine = 0x4;

}  // namespace sv
