// The registry reader against a real (Wine) registry.
#include <gtest/gtest.h>

#include "admin/windows_ops.h"
#include "win_test_util.h"

namespace sv {
namespace {

using testing::SeededKey;

std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 17 + 1);
    return b;
}

std::string hexOf(const std::vector<std::uint8_t>& b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (auto c : b) s += {d[c >> 4], d[c & 15]};
    return s;
}

TEST(ReadRegistry, EveryValueType) {
    SeededKey key("sorvane-test\\Types");
    ASSERT_TRUE(key.ok());
    key.setText("name", "Drive way \xc3\xa9");
    key.setText("dir", "%ProgramData%\\x", REG_EXPAND_SZ);
    key.setTexts("list", {"a", "", "b c"});
    key.setTexts("nolist", {});
    key.setBytes("bin32", bytes(32));
    key.setBytes("bin33", bytes(33));
    key.setBytes("bin0", {});
    key.setDWord("width2", 4000000000u);
    key.setQWord("big", 0x0123456789abcdefull);
    key.setBytes("none", {1, 2, 3}, REG_NONE);
    key.setBytes("bigendian", {0, 0, 0, 1}, REG_DWORD_BIG_ENDIAN);
    key.setText("", "the default");
    key.addSubkey("Motion");
    key.addSubkey("Sub two");

    auto got = readRegistryWindows(key.path());
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->Path, "sorvane-test\\Types");
    std::vector<std::string> subkeys = got->Subkeys;
    std::sort(subkeys.begin(), subkeys.end());
    EXPECT_EQ(subkeys, (std::vector<std::string>{"Motion", "Sub two"}));

    struct Want {
        std::string name, type;
        RegData value;
    } wants[] = {
        {"name", "sz", std::string("Drive way \xc3\xa9")},
        {"dir", "expand_sz", std::string("%ProgramData%\\x")},
        {"list", "multi_sz", std::vector<std::string>{"a", "", "b c"}},
        {"nolist", "multi_sz", std::vector<std::string>{}},
        {"bin32", "binary", hexOf(bytes(32))},
        {"bin33", "binary", hexOf(bytes(33))},
        {"bin0", "binary", std::string()},
        {"width2", "dword", std::uint64_t{4000000000u}},
        {"big", "qword", std::uint64_t{0x0123456789abcdefull}},
        {"none", "binary", std::string()},
        {"bigendian", "binary", std::string()},
        {"", "sz", std::string("the default")},
    };
    EXPECT_EQ(got->Values.size(), std::size(wants));
    for (const auto& w : wants) {
        auto it = got->Values.find(w.name);
        ASSERT_NE(it, got->Values.end()) << w.name;
        EXPECT_EQ(it->second.Type, w.type) << w.name;
        EXPECT_TRUE(it->second.Value == w.value) << w.name;
    }
}

TEST(ReadRegistry, OneLevelDeepAndEmptyKeys) {
    SeededKey key("sorvane-test\\Empty");
    ASSERT_TRUE(key.ok());
    key.addSubkey("Child");
    {
        SeededKey child("sorvane-test\\Empty\\Child");
        child.setDWord("inner", 7);
        auto parent = readRegistryWindows(key.path());
        ASSERT_TRUE(parent.ok()) << parent.error().text();
        EXPECT_EQ(parent->Subkeys, std::vector<std::string>{"Child"});
        EXPECT_TRUE(parent->Values.empty());
    }
    key.addSubkey("Child");
    auto leaf = readRegistryWindows(key.path() + "\\Child");
    ASSERT_TRUE(leaf.ok()) << leaf.error().text();
    EXPECT_TRUE(leaf->Subkeys.empty());
    EXPECT_TRUE(leaf->Values.empty());
}

TEST(ReadRegistry, MissingKeyNamesFullPath) {
    auto got = readRegistryWindows("sorvane-test\\no such key");
    ASSERT_FALSE(got.ok());
    const std::string prefix = "SOFTWARE\\Perspective Software\\Blue Iris\\sorvane-test\\no such key: ";
    EXPECT_EQ(got.error().text().substr(0, prefix.size()), prefix) << got.error().text();
    EXPECT_GT(got.error().text().size(), prefix.size());  // the system's message follows
    ASSERT_NE(got.error().cause(), nullptr);
}

TEST(ReadRegistry, RootKey) {
    SeededKey key("sorvane-test");
    ASSERT_TRUE(key.ok());
    auto got = readRegistryWindows("");
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->Path, "");
    EXPECT_NE(std::find(got->Subkeys.begin(), got->Subkeys.end(), "sorvane-test"), got->Subkeys.end());
}

}  // namespace
}  // namespace sv
