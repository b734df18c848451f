/*
 * Wraps one Windows service for a test. The constructor opens the service control manager with
 * full access, stops and deletes any service of the same name, then creates a demand-start,
 * own-process service whose command line is the executable plus the log path. ok() tells whether
 * creation succeeded; start and stop wait up to thirty seconds for the state they ask for. The
 * destructor stops, deletes and closes the service, then closes the manager handle, and events()
 * reads back the log as word and process-id pairs.
 */
#pragma once
// Test services under the service control manager: installed from a copy of
// fake_service.exe, removed when the test ends.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admin/windows_ops.h"
#include "admin/win_text.h"

namespace sv::testing {

// One installed test service, stopped and deleted when the test ends.
class TestService {
public:
    TestService(const std::string& name, const std::filesystem::path& exe, const std::filesystem::path& log)
        : name_(win::wide(name)) {
        manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        // This has to come before CreateServiceW, because creating a service under a name that is
        // already installed fails.
        removeLeftover();
        // Each path is quoted so spaces survive, giving for example "C:\t\fake.exe"
        // "C:\t\log.txt", with the log path passed as the service's argument.
        std::wstring bin = L"\"" + exe.wstring() + L"\" \"" + log.wstring() + L"\"";
        service_ = CreateServiceW(manager_, name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                  bin.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    ~TestService() {
        // Only a created service is stopped and deleted; the manager handle is closed whenever it
        // was opened.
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
        // Zero is no service state, so it stands for a failed query.
        return QueryServiceStatus(service_, &st) ? st.dwCurrentState : 0;
    }
    bool start() {
        // The && short-circuits, so there is no wait when the start request itself fails.
        return StartServiceW(service_, 0, nullptr) && waitState(service_, SERVICE_RUNNING, std::chrono::seconds(30)).ok();
    }
    void stop() {
        SERVICE_STATUS st{};
        // An already stopped service gets no control; the wait result is dropped so the destructor
        // always goes on to delete.
        if (state() != SERVICE_STOPPED && ControlService(service_, SERVICE_CONTROL_STOP, &st)) {
            (void)waitState(service_, SERVICE_STOPPED, std::chrono::seconds(30));
        }
    }

private:
    void removeLeftover() {
        if (SC_HANDLE old = OpenServiceW(manager_, name_.c_str(), SERVICE_ALL_ACCESS)) {
            SERVICE_STATUS st{};
            // The stop result is ignored, since the old service may not be running; deletion still
            // proceeds.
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
inline std::vector<std::string> events(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::vector<std::string> out;
    std::string word, pid;
    while (in >> word >> pid) out.push_back(word);
    return out;
}

}  // namespace sv::testing
