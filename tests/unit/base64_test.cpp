/*
 * Checks that base64 encodes and base64Decode decodes the standard vectors both ways, arbitrary
 * bytes included, and that the decoder refuses malformed text.
 */
#include <gtest/gtest.h>

#include "util/base64.h"

using namespace sv;

TEST(Base64, StandardVectorsBothWays) {
    // RFC 4648's test vectors.
    const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                          {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},   {"fooba", "Zm9vYmE="},
                                                          {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(base64(plain), coded);
        EXPECT_EQ(base64Decode(coded), std::optional<std::string>(plain));
    }
    std::string bytes = {'\0', '\xff', '\xfe', '>', '?'};
    EXPECT_EQ(base64(bytes), "AP/+Pj8=");
    EXPECT_EQ(base64Decode("AP/+Pj8="), bytes);
    // Missing or partial padding, excess padding, data after padding and characters outside the
    // standard alphabet, '-' included, all give an empty optional.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v!", "Zm-v"}) EXPECT_FALSE(base64Decode(bad)) << bad;
}
