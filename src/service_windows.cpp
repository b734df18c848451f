// The Windows service: the dispatcher connection, install and uninstall.
#include "service.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <vector>

#include "admin/win_text.h"
#include "log/log.h"
#include "service_config.h"
#include "service_host.h"
#include "util/env.h"
#include "util/make_dirs.h"

namespace sv {

// The constants in service_config.h and service_host.h must equal the Windows values; these
// asserts fail the build if any one differs.
static_assert(svc::kWin32OwnProcess == SERVICE_WIN32_OWN_PROCESS);
static_assert(svc::kAutoStart == SERVICE_AUTO_START);
static_assert(svc::kErrorIgnore == SERVICE_ERROR_IGNORE);
static_assert(svc::kActionRestart == SC_ACTION_RESTART);
static_assert(static_cast<DWORD>(svc::State::Stopped) == SERVICE_STOPPED);
static_assert(static_cast<DWORD>(svc::State::StartPending) == SERVICE_START_PENDING);
static_assert(static_cast<DWORD>(svc::State::StopPending) == SERVICE_STOP_PENDING);
static_assert(static_cast<DWORD>(svc::State::Running) == SERVICE_RUNNING);
static_assert(svc::kAcceptStop == SERVICE_ACCEPT_STOP);
static_assert(svc::kAcceptShutdown == SERVICE_ACCEPT_SHUTDOWN);
static_assert(svc::kControlStop == SERVICE_CONTROL_STOP);
static_assert(svc::kControlInterrogate == SERVICE_CONTROL_INTERROGATE);
static_assert(svc::kControlShutdown == SERVICE_CONTROL_SHUTDOWN);

namespace {

std::string errorText(DWORD code) { return win::systemError(code).text(); }
Error lastError() { return win::lastError(); }

// "op path: reason", as Go's path errors read.
Error pathError(const char* op, const std::string& path, DWORD code) {
    return Error(std::string(op) + " " + path + ": " + errorText(code));
}

Error asAdministrator(Error cause) {
    return Error::wrap("run this as administrator (" + cause.text() + ")", std::move(cause));
}

// Owns a service manager or service handle and closes it when it goes out of scope; operator bool
// tests for a null handle.
struct ScHandle {
    SC_HANDLE h = nullptr;
    explicit ScHandle(SC_HANDLE handle) : h(handle) {}
    ~ScHandle() {
        if (h) CloseServiceHandle(h);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    explicit operator bool() const { return h != nullptr; }
};

// Owns a file handle; a failed CreateFileW is marked by INVALID_HANDLE_VALUE, not null.
struct FileHandle {
    HANDLE h;
    explicit FileHandle(HANDLE handle) : h(handle) {}
    ~FileHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
};

Result<std::string> executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        // When the path fills the buffer, GetModuleFileNameW truncates it and returns the buffer
        // size, so the buffer is doubled until the result is shorter.
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return Error("GetModuleFileName: " + errorText(GetLastError()));
        if (n < buf.size()) return win::utf8(std::wstring_view(buf.data(), n));
        buf.resize(buf.size() * 2);
    }
}

// Searches the snapshot from its first entry on every call. It returns pid's executable name and,
// when asked, its parent pid, or an empty name when pid is not found.
std::wstring processName(DWORD pid, HANDLE snapshot, DWORD* parent) {
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snapshot, &e); ok; ok = Process32NextW(snapshot, &e)) {
        if (e.th32ProcessID == pid) {
            if (parent) *parent = e.th32ParentProcessID;
            return e.szExeFile;
        }
    }
    return L"";
}

// The dispatcher's side: the handle to report on, the request queue of the
// running Execute and the status last reported, for interrogations.
struct Dispatch {
    std::mutex mu;
    SERVICE_STATUS_HANDLE handle = nullptr;
    svc::ServiceStatus current;
    svc::ChangeRequests requests;
};
// One Dispatch per process, created on first use and shared across the dispatcher's threads by
// serviceMain, report and controlHandler.
Dispatch& dispatch() {
    static Dispatch d;
    return d;
}

// Stores s as current before reporting it, so a later interrogation echoes it. The lock keeps the
// stored and reported status in step.
void report(const svc::ServiceStatus& s) {
    Dispatch& d = dispatch();
    std::lock_guard lock(d.mu);
    d.current = s;
    SERVICE_STATUS st{};
    st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    st.dwCurrentState = static_cast<DWORD>(s.State);
    st.dwControlsAccepted = s.Accepts;
    st.dwWin32ExitCode = s.Win32ExitCode;
    SetServiceStatus(d.handle, &st);
}

// Queues every control together with the status current at that moment, and always answers
// NO_ERROR; Execute decides what each control does.
DWORD WINAPI controlHandler(DWORD control, DWORD, LPVOID, LPVOID) {
    Dispatch& d = dispatch();
    svc::ServiceStatus current;
    {
        std::lock_guard lock(d.mu);
        current = d.current;
    }
    d.requests.push({control, current});
    return NO_ERROR;
}

void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
    Dispatch& d = dispatch();
    const std::wstring name = win::wide(svc::kServiceName);
    SERVICE_STATUS_HANDLE h = RegisterServiceCtrlHandlerExW(name.c_str(), controlHandler, nullptr);
    // Without a status handle nothing can be reported, so serviceMain ends here.
    if (!h) return;
    {
        std::lock_guard lock(d.mu);
        d.handle = h;
    }
    std::vector<std::string> args;
    for (DWORD i = 0; i < argc; ++i) args.push_back(win::utf8(argv[i]));
    const svc::ExecuteResult res = svc::service{}.Execute(args, d.requests, report);
    std::lock_guard lock(d.mu);
    d.current = svc::ServiceStatus{svc::State::Stopped, 0, res.ExitCode};
    SERVICE_STATUS st{};
    st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    st.dwCurrentState = SERVICE_STOPPED;
    // A service-specific code goes in its own field, with ERROR_SERVICE_SPECIFIC_ERROR as the
    // Win32 code; otherwise the exit code is itself the Win32 code.
    if (res.ServiceSpecific) {
        st.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        st.dwServiceSpecificExitCode = res.ExitCode;
    } else {
        st.dwWin32ExitCode = res.ExitCode;
    }
    SetServiceStatus(d.handle, &st);
}

}  // namespace

// True when the parent process's executable, in lower case, is services.exe. No snapshot, or no
// entry for this process, counts as false.
bool startedByServiceManager() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    DWORD parent = 0;
    bool found = !processName(GetCurrentProcessId(), snapshot, &parent).empty();
    std::wstring name = found ? processName(parent, snapshot, nullptr) : L"";
    CloseHandle(snapshot);
    for (auto& ch : name) ch = static_cast<wchar_t>(std::towlower(ch));
    return name == L"services.exe";
}

void runService() {
    std::wstring name = win::wide(svc::kServiceName);
    SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMain}, {nullptr, nullptr}};
    // StartServiceCtrlDispatcherW blocks until the service stops. If it fails, the error goes to
    // stderr and the process exits with 1 at once; stdio is flushed first because _Exit runs no
    // exit handlers.
    if (!StartServiceCtrlDispatcherW(table)) {
        logToStderr(errorText(GetLastError()));
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

Result<void> copyFile(const std::string& source, const std::string& target) {
    // The source is shared for reading and writing, so it can be read while other handles hold it
    // open.
    FileHandle in(CreateFileW(win::wide(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (in.h == INVALID_HANDLE_VALUE) return pathError("open", source, GetLastError());
    // CREATE_ALWAYS creates target, or truncates it if it already exists.
    HANDLE out = CreateFileW(win::wide(target).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (out == INVALID_HANDLE_VALUE) return pathError("open", target, GetLastError());
    std::vector<char> buf(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
            const DWORD code = GetLastError();
            CloseHandle(out);
            return pathError("read", source, code);
        }
        // ReadFile reports end of file as success with zero bytes read.
        if (got == 0) break;
        // WriteFile may write fewer bytes than asked, so the rest is written in further calls.
        for (DWORD done = 0; done < got;) {
            DWORD put = 0;
            if (!WriteFile(out, buf.data() + done, got - done, &put, nullptr)) {
                const DWORD code = GetLastError();
                CloseHandle(out);
                return pathError("write", target, code);
            }
            done += put;
        }
    }
    // The output's close is checked for errors; the input is closed by FileHandle.
    if (!CloseHandle(out)) return pathError("close", target, GetLastError());
    return {};
}

Result<void> installService() {
    auto exe = executablePath();
    if (!exe) return exe.error();
    const std::string programFiles = envValue("ProgramFiles");
    const std::string folder = svc::installFolderFrom(programFiles);
    const std::string target = svc::installTargetFrom(programFiles);

    ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!scm) return asAdministrator(lastError());

    const std::wstring name = win::wide(svc::kServiceName);
    // An existing service is stopped, whether or not it was running, and then deleted. The waits
    // give the old process time to exit, and the deletion time to take effect, before the
    // executable is overwritten and the name is reused.
    if (SC_HANDLE old = OpenServiceW(scm.h, name.c_str(), SERVICE_ALL_ACCESS)) {
        SERVICE_STATUS st;
        ControlService(old, SERVICE_CONTROL_STOP, &st);
        Sleep(3000);
        DeleteService(old);
        CloseServiceHandle(old);
        Sleep(1000);
    }

    if (auto r = makeDirs(folder); !r) return r;
    // Already running from the installed copy: nothing to copy.
    if (*exe != target) {
        if (auto r = copyFile(*exe, target); !r) return r;
    }

    const svc::ServiceConfig cfg = svc::serviceConfig(target);
    const std::wstring display = win::wide(cfg.DisplayName);
    const std::wstring binary = win::wide(cfg.BinaryPath);
    ScHandle s(CreateServiceW(scm.h, name.c_str(), display.c_str(), SERVICE_ALL_ACCESS, cfg.ServiceType,
                              cfg.StartType, cfg.ErrorControl, binary.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr));
    // A failure to create, to set the description or to start returns the last Win32 error, and
    // leaves in place whatever was already done.
    if (!s) return lastError();

    std::wstring description = win::wide(cfg.Description);
    SERVICE_DESCRIPTIONW desc{description.data()};
    if (!ChangeServiceConfig2W(s.h, SERVICE_CONFIG_DESCRIPTION, &desc)) return lastError();

    // Recovery actions are a convenience: a failure to set them is ignored.
    std::vector<SC_ACTION> actions;
    // Only the type and delay of each RecoveryAction carry over. actions must live until the call
    // below, which reads them through lpsaActions.
    for (const auto& a : cfg.Recovery.Actions) actions.push_back({static_cast<SC_ACTION_TYPE>(a.Type), a.DelayMs});
    SERVICE_FAILURE_ACTIONSW failure{};
    failure.dwResetPeriod = cfg.Recovery.ResetPeriodSeconds;
    failure.cActions = static_cast<DWORD>(actions.size());
    failure.lpsaActions = actions.data();
    ChangeServiceConfig2W(s.h, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);

    if (!StartServiceW(s.h, 0, nullptr)) return lastError();
    return {};
}

Result<void> uninstallService() {
    ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!scm) return asAdministrator(lastError());
    const std::wstring name = win::wide(svc::kServiceName);
    ScHandle s(OpenServiceW(scm.h, name.c_str(), SERVICE_ALL_ACCESS));
    if (!s) return Error("not installed");
    SERVICE_STATUS st;
    // The stop result is ignored, so a service that is already stopped is still deleted.
    ControlService(s.h, SERVICE_CONTROL_STOP, &st);
    Sleep(2000);
    if (!DeleteService(s.h)) return lastError();
    return {};
}

}  // namespace sv
