// DPAPI protection of the saved login. Wine's DPAPI is not bound to an
// account, so "another account can't unprotect" can only be seen on Windows.
#include <gtest/gtest.h>

#include "push/protect.h"

namespace sv {
namespace {

TEST(Dpapi, RoundTrip) {
    for (std::string data : {std::string("x"), std::string("admin\0s3cr\xc3\xa9t", 13), std::string(70000, '\xff')}) {
        auto sealed = dpapi(data, true);
        ASSERT_TRUE(sealed.ok()) << sealed.error().text();
        // A single byte turns up in any blob by chance; longer texts must not.
        if (data.size() > 1) {
            EXPECT_EQ(sealed->find(data), std::string::npos) << "plain text in the protected bytes";
        }
        auto opened = dpapi(*sealed, false);
        ASSERT_TRUE(opened.ok()) << opened.error().text();
        EXPECT_EQ(*opened, data);
    }
}

TEST(Dpapi, EmptyInputInBothDirections) {
    for (bool protect : {true, false}) {
        auto r = dpapi("", protect);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), "nothing to protect");
    }
}

TEST(Dpapi, DamagedBytesFail) {
    auto sealed = dpapi(std::string("admin\0secret", 12), true);
    ASSERT_TRUE(sealed.ok()) << sealed.error().text();
    std::string flipped = *sealed;
    flipped[flipped.size() - 5] ^= 0x40;
    std::string cut = sealed->substr(0, sealed->size() / 2);
    for (const auto& bad : {flipped, cut, std::string("not a protected blob")}) {
        auto r = dpapi(bad, false);
        EXPECT_FALSE(r.ok());
        if (!r.ok()) {
            EXPECT_FALSE(r.error().text().empty());
        }
    }
}

}  // namespace
}  // namespace sv
