// Finding and restarting the Blue Iris service with a small real service
// (fake_service.exe) under Wine's service control manager.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "admin/windows_ops.h"
#include "win_test_util.h"

namespace sv {
namespace {

using testing::TempFolder;

// One installed test service, stopped and deleted when the test ends.
class TestService {
public:
    TestService(const std::string& name, const std::filesystem::path& exe, const std::filesystem::path& log)
        : name_(win::wide(name)) {
        manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        removeLeftover();
        std::wstring bin = L"\"" + exe.wstring() + L"\" \"" + log.wstring() + L"\"";
        service_ = CreateServiceW(manager_, name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                  bin.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    ~TestService() {
        if (service_) {
            stop();
            DeleteService(service_);
            CloseServiceHandle(service_);
        }
        if (manager_) CloseServiceHandle(manager_);
    }
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    bool ok() const { return service_ != nullptr; }
    SC_HANDLE handle() const { return service_; }

    DWORD state() const {
        SERVICE_STATUS st{};
        return QueryServiceStatus(service_, &st) ? st.dwCurrentState : 0;
    }
    bool start() {
        return StartServiceW(service_, 0, nullptr) && waitState(service_, SERVICE_RUNNING, std::chrono::seconds(30)).ok();
    }
    void stop() {
        SERVICE_STATUS st{};
        if (state() != SERVICE_STOPPED && ControlService(service_, SERVICE_CONTROL_STOP, &st)) {
            (void)waitState(service_, SERVICE_STOPPED, std::chrono::seconds(30));
        }
    }

private:
    void removeLeftover() {
        if (SC_HANDLE old = OpenServiceW(manager_, name_.c_str(), SERVICE_ALL_ACCESS)) {
            SERVICE_STATUS st{};
            ControlService(old, SERVICE_CONTROL_STOP, &st);
            DeleteService(old);
            CloseServiceHandle(old);
        }
    }

    std::wstring name_;
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

// The log's lines with the process ids dropped: "start", "stop", ...
std::vector<std::string> events(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::vector<std::string> out;
    std::string word, pid;
    while (in >> word >> pid) out.push_back(word);
    return out;
}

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
