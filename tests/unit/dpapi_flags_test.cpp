// What dpapi asks of Windows. The binding of the protection to one account
// cannot be seen under Wine, whose DPAPI ignores accounts, so the flags that
// decide it are checked here.
#include "push/dpapi_flags.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

TEST(DpapiFlags, NoPromptAndTiedToTheAccount) {
    EXPECT_EQ(kDpapiFlags, 0x1u);                      // CRYPTPROTECT_UI_FORBIDDEN and nothing else
    EXPECT_EQ(kDpapiFlags & kDpapiLocalMachine, 0u);   // not readable by every account on the PC
}

}  // namespace
}  // namespace sv
