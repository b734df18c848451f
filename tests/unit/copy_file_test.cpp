/*
 * Tests copyFile on real temp files. A binary source larger than one buffer must replace a longer
 * target byte for byte, and an empty source must leave the target empty. On failure, the error
 * must name the path that could not be opened. readFile reads a whole file in binary mode for
 * comparison.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/temp_dir.h"
#include "service.h"

namespace sv {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(CopyFile, CopiesAndReplaces) {
    const fs::path d = sv::testing::tempDir("copy");
    fs::create_directories(d);
    std::string big(200 * 1024 + 17, '\0');  // more than one buffer, with NULs
    // Casting i*31 to char cycles through byte values, so the content holds zero and high bytes,
    // and a shifted or partial copy would not match.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
    std::ofstream(d / "src", std::ios::binary) << big;
    std::ofstream(d / "dst", std::ios::binary) << std::string(300 * 1024, 'x');  // longer: must be emptied

    ASSERT_TRUE(copyFile((d / "src").string(), (d / "dst").string()));
    EXPECT_EQ(readFile(d / "dst"), big);

    std::ofstream(d / "empty", std::ios::binary).close();
    // Copying an empty source onto a non-empty target must leave the target zero bytes long.
    ASSERT_TRUE(copyFile((d / "empty").string(), (d / "dst").string()));
    EXPECT_EQ(fs::file_size(d / "dst"), 0u);
    fs::remove_all(d);
}

TEST(CopyFile, NamesTheFailingPath) {
    const fs::path d = sv::testing::tempDir("copy");
    fs::create_directories(d);
    std::ofstream(d / "src") << "x";
    const std::string missing = (d / "missing").string();
    auto r = copyFile(missing, (d / "dst").string());
    ASSERT_FALSE(r);
    // rfind(prefix, 0) == 0 tests that the text starts with the prefix. The system's message
    // follows it, and that message is not compared.
    EXPECT_EQ(r.error().text().rfind("open " + missing + ": ", 0), 0u) << r.error().text();
    EXPECT_FALSE(fs::exists(d / "dst")) << "no target made when the source is missing";

    const std::string noFolder = (d / "nofolder" / "dst").string();
    // The target's folder does not exist, so opening the target fails and its path is named.
    r = copyFile((d / "src").string(), noFolder);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text().rfind("open " + noFolder + ": ", 0), 0u) << r.error().text();
    fs::remove_all(d);
}

}  // namespace
}  // namespace sv
