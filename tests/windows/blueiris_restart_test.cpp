// Finding and restarting the Blue Iris service with a small real service
// (fake_service.exe) under Wine's service control manager.
#include <gtest/gtest.h>

#include "admin/windows_ops.h"
#include "test_service.h"
#include "win_test_util.h"

namespace sv {
namespace {

using testing::TempFolder;
using testing::TestService;
using testing::events;

class BlueIrisRestart : public ::testing::Test {
protected:
    void SetUp() override {
        // Copies of the fake service whose file names hold BlueIris.exe in
        // another letter case, and a copy without it.
        byPath = dir.path() / "Program Files" / "bLUEiRIS.EXE";
        plain = dir.path() / "Program Files" / "other.exe";
        std::filesystem::create_directories(byPath.parent_path());
        std::filesystem::copy_file(testing::programDir() / "fake_service.exe", byPath);
        std::filesystem::copy_file(testing::programDir() / "fake_service.exe", plain);
    }

    TempFolder dir{"restart"};
    std::filesystem::path byPath, plain;
};

TEST_F(BlueIrisRestart, FoundByBinaryPathAndRestarted) {
    auto log = dir.path() / "bypath.log";
    TestService svc("SorvaneTestCams", byPath, log);
    ASSERT_TRUE(svc.ok());
    ASSERT_TRUE(svc.start());

    auto r = restartBlueIrisWindows();
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(svc.state(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(events(log), (std::vector<std::string>{"start", "stop", "start"}));
}

TEST_F(BlueIrisRestart, StoppedServiceIsOnlyStarted) {
    auto log = dir.path() / "stopped.log";
    TestService svc("SorvaneTestCams", byPath, log);
    ASSERT_TRUE(svc.ok());
    ASSERT_EQ(svc.state(), static_cast<DWORD>(SERVICE_STOPPED));

    auto r = restartBlueIrisWindows();
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(svc.state(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(events(log), std::vector<std::string>{"start"});
}

TEST_F(BlueIrisRestart, ServiceNamedBlueIrisComesFirst) {
    auto pathLog = dir.path() / "path.log";
    auto namedLog = dir.path() / "named.log";
    TestService byPathSvc("SorvaneTestCams", byPath, pathLog);
    TestService named("BlueIris", plain, namedLog);
    ASSERT_TRUE(byPathSvc.ok());
    ASSERT_TRUE(named.ok());

    auto r = restartBlueIrisWindows();
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(events(namedLog), std::vector<std::string>{"start"});
    EXPECT_TRUE(events(pathLog).empty());
}

TEST_F(BlueIrisRestart, NotFound) {
    TestService other("SorvaneTestOther", plain, dir.path() / "other.log");
    ASSERT_TRUE(other.ok());
    auto r = restartBlueIrisWindows();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "the Blue Iris service wasn't found");
}

TEST_F(BlueIrisRestart, WaitStateGivesUp) {
    TestService svc("SorvaneTestCams", byPath, dir.path() / "wait.log");
    ASSERT_TRUE(svc.ok());
    auto r = waitState(svc.handle(), SERVICE_RUNNING, std::chrono::seconds(2));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "Blue Iris didn't reach state 4 within 2s");
    EXPECT_TRUE(waitState(svc.handle(), SERVICE_STOPPED, std::chrono::seconds(2)).ok());
}

}  // namespace
}  // namespace sv
