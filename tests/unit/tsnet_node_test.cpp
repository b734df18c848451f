// The tsnet node's life cycle around start and close, without any network:
// none of these cases gets as far as contacting a coordination server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "fixtures/temp_dir.h"
#include "overlay/tsnet_node.h"

namespace sv::overlay {
namespace {

using namespace std::chrono_literals;

Config configIn(const std::filesystem::path& dir, std::vector<std::string>* lines = nullptr,
                std::mutex* mu = nullptr) {
    Config cfg{dir.string(), "unit-node", "http://127.0.0.1:9", nullptr};
    if (lines)
        cfg.logf = [lines, mu](std::string_view l) {
            std::lock_guard lock(*mu);
            lines->emplace_back(l);
        };
    return cfg;
}

TEST(TsnetNode, UnstartedNodeRefusesEverythingAndClosesTwice) {
    auto dir = sv::testing::tempDir("tsnet-unstarted");
    TsnetNode node(configIn(dir));
    EXPECT_FALSE(node.status(1s).ok());
    EXPECT_FALSE(node.listen("tcp", ":80").ok());
    auto d = node.dial(std::stop_token{}, "tcp", "100.64.0.1:80", 1s);
    EXPECT_FALSE(d.ok());
    node.close();
    node.close();
    auto r = node.start();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(ErrorKind::Closed)) << r.error().text();
    EXPECT_FALSE(std::filesystem::exists(dir)) << "a closed node must not create its state folder";
}

TEST(TsnetNode, FailedStartIsRememberedAndCloseIsSafeAfterIt) {
    // The state folder's path is taken by a file, so tsnet fails before any
    // network activity.
    auto base = sv::testing::tempDir("tsnet-failed");
    std::filesystem::create_directories(base);
    auto file = base / "tailnet";
    std::ofstream(file) << "not a folder";
    std::vector<std::string> lines;
    std::mutex mu;
    {
        TsnetNode node(configIn(file, &lines, &mu));
        auto first = node.start();
        ASSERT_FALSE(first.ok());
        auto second = node.start();
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(first.error().text(), second.error().text());
        EXPECT_FALSE(node.listen("tcp", ":80").ok());
        EXPECT_FALSE(node.status(1s).ok());
        node.close();
        node.close();
    }
    std::filesystem::remove_all(base);
    std::lock_guard lock(mu);
    for (const auto& l : lines) EXPECT_EQ(l.find('\n'), std::string::npos) << "a log line holds a line feed";
}

}  // namespace
}  // namespace sv::overlay
