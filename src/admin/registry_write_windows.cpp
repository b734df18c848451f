/*
 * Carries out the admin API's write-side Windows work: setting DWORD values, running the system
 * reg tool to export or import keys, and restarting the Blue Iris service. runProgram is the
 * shared child-process runner. It starts a program with NUL as input and one pipe for both
 * outputs, reads that pipe to its end while a watchdog thread enforces the time limit, then
 * reports the exit code and the output as UTF-8. runReg builds on it for export and import. The
 * restart finds the service, stops it, starts it and polls each state through waitForState.
 */
#include <atomic>
#include <thread>

#include "admin/cmdline_quote.h"
#include "admin/service_wait.h"
#include "admin/win_text.h"
#include "admin/windows_ops.h"
#include "util/gofmt.h"
#include "util/trim.h"

namespace sv {

namespace {

// Owns a kernel handle and closes it unless it is null or INVALID_HANDLE_VALUE, the two forms
// failed Windows calls return. reset() closes the handle early and can take a new one.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void reset(HANDLE h = nullptr) {
        if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = h;
    }
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    explicit operator bool() const { return h_ && h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_ = nullptr;
};

// Owns a service-manager or service handle and closes it on destruction.
class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE h = nullptr) : h_(h) {}
    ~ServiceHandle() {
        if (h_) CloseServiceHandle(h_);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return h_; }

private:
    SC_HANDLE h_;
};

// A probe with MB_ERR_INVALID_CHARS: the count is 0 when any byte sequence isn't valid UTF-8.
bool validUtf8(const std::string& s) {
    return s.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(),
                                            static_cast<int>(s.size()), nullptr, 0) > 0;
}

// Console tools write in the OEM code page when their output is a pipe.
std::string fromOem(const std::string& s) {
    // Output that already reads as UTF-8 is kept. Otherwise it is decoded as OEM text, and if even
    // that fails the raw bytes are returned.
    if (validUtf8(s)) return s;
    int n = MultiByteToWideChar(CP_OEMCP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return s;
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_OEMCP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return win::utf8(w);
}

std::string systemDirectory() {
    wchar_t buf[MAX_PATH];
    UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    // A failed call returns 0 and a too-small buffer returns the size needed, so both fall back to
    // the usual system folder.
    if (n == 0 || n >= MAX_PATH) return "C:\\Windows\\system32";
    return win::utf8(std::wstring_view(buf, n));
}

}  // namespace

Result<ProgramRun> runProgram(const std::string& program, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit) {
    // bInheritHandle TRUE makes both pipe ends and NUL inheritable as created; the next line takes
    // that back for our read end.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle readEnd, writeEnd;
    if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0)) return win::lastError();
    // Only the child's ends are inherited.
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                           0, nullptr));
    if (!nul) return win::lastError();

    // Just these two handles go to the child, so that a tool started at the
    // same time from another thread can't keep this pipe open.
    HANDLE inherited[2] = {nul.get(), writeEnd.get()};
    // The first call fails on purpose and only reports the size a one-entry attribute list needs;
    // the second builds the list in that buffer.
    SIZE_T attrSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
    std::vector<char> attrBuf(attrSize);
    auto attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize)) return win::lastError();
    // The guard deletes the list on every return after it was built, including the error returns
    // below.
    struct AttrGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST a;
        ~AttrGuard() { DeleteProcThreadAttributeList(a); }
    } attrGuard{attrs};
    if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited),
                                   nullptr, nullptr)) {
        return win::lastError();
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul.get();
    si.StartupInfo.hStdOutput = writeEnd.get();
    si.StartupInfo.hStdError = writeEnd.get();
    si.lpAttributeList = attrs;

    std::wstring exe = win::wide(program);
    std::wstring line = win::wide(commandLine(program, args));
    PROCESS_INFORMATION pi{};
    // bInheritHandles must be TRUE for the handle list to apply; the list then limits inheritance
    // to NUL and the write end.
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo,
                        &pi)) {
        return win::lastError();
    }
    Handle process(pi.hProcess), thread(pi.hThread);
    // The child holds its own copies; ours would keep the pipe from ending.
    writeEnd.reset();
    nul.reset();

    // A watchdog ends the child at the limit, which ends the pipe too.
    std::atomic<bool> timedOut{false};
    // A manual-reset event that the main thread sets once the child has ended, so the watchdog
    // stops waiting before the limit.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Handle doneEvent(done);
    // The lambda captures by reference; the join below happens before process, timedOut and done
    // leave scope.
    std::thread watchdog([&] {
        HANDLE waits[2] = {process.get(), done};
        // A negative limit becomes 0, which times out at once unless the child has already ended.
        DWORD ms = static_cast<DWORD>(limit.count() < 0 ? 0 : limit.count());
        if (WaitForMultipleObjects(2, waits, FALSE, ms) == WAIT_TIMEOUT) {
            timedOut = true;
            TerminateProcess(process.get(), 1);
        }
    });

    // The read loop ends when ReadFile fails or reads nothing, which happens once no process holds
    // the write end any more.
    std::string output;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(readEnd.get(), buf, sizeof(buf), &got, nullptr) && got > 0) output.append(buf, got);

    // The pipe can end before the process does, so the exit is awaited before the event releases
    // the watchdog.
    WaitForSingleObject(process.get(), INFINITE);
    SetEvent(done);
    watchdog.join();

    // The timeout is checked before the exit code. A child the watchdog ended with code 1 is
    // therefore reported as a Timeout error, not as exit code 1.
    if (timedOut) {
        return Error(program + " didn't end within " + gofmt::duration(limit), ErrorKind::Timeout);
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) return win::lastError();
    return ProgramRun{code, fromOem(output)};
}

// reg.exe is started by its full path in the system folder rather than looked up, with the
// 120-second limit.
Result<void> runReg(const std::vector<std::string>& args) {
    auto run = runProgram(systemDirectory() + "\\reg.exe", args, kRegTimeLimit);
    if (!run) return Error::wrap(run.error().text() + ": ", run.error());
    if (run->exitCode != 0) {
        // For example, reg ending with code 1 gives "exit status 1: " followed by its trimmed
        // message.
        return Error("exit status " + std::to_string(run->exitCode) + ": " + trimSpace(run->output));
    }
    return {};
}

Result<void> writeDWordsWindows(const std::string& path, const DWordValues& values) {
    std::string full = fullKeyPath(path);
    HKEY key = nullptr;
    // The key is opened for setting values only and is never created, so a missing key fails with
    // its full path before anything is written.
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, win::wide(full).c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key);
    if (rc != ERROR_SUCCESS) return Error::withContext(full, win::systemError(static_cast<DWORD>(rc)));
    Result<void> out;
    for (const auto& [name, n] : values) {
        // REG_DWORD data is little-endian: n = 0x12345678 is written as bytes 78 56 34 12.
        BYTE data[4] = {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16),
                        static_cast<BYTE>(n >> 24)};
        rc = RegSetValueExW(key, win::wide(name).c_str(), 0, REG_DWORD, data, sizeof(data));
        if (rc != ERROR_SUCCESS) {
            // The error names the value that failed. The loop breaks instead of returning, so the
            // key is still closed below.
            out = Error::withContext(name, win::systemError(static_cast<DWORD>(rc)));
            break;
        }
    }
    RegCloseKey(key);
    return out;
}

Result<void> exportKeyWindows(const std::string& path, const std::string& file) {
    // "/y" overwrites an existing file without asking; "/reg:64" uses the same 64-bit view the
    // reader opens.
    return runReg({"export", "HKLM\\" + fullKeyPath(path), file, "/y", "/reg:64"});
}

Result<void> importRegWindows(const std::string& file) { return runReg({"import", file, "/reg:64"}); }

Result<SC_HANDLE> findBlueIrisService(SC_HANDLE manager) {
    // The usual service names are tried first, since each later candidate costs a configuration
    // query.
    for (const wchar_t* name : {L"BlueIris", L"Blue Iris"}) {
        if (SC_HANDLE s = OpenServiceW(manager, name, SERVICE_ALL_ACCESS)) return s;
    }

    // Enumeration starts with 64 KB. On ERROR_MORE_DATA the buffer grows to the reported size and
    // the call repeats. Any other failure, or a report that wouldn't grow it, ends the search with
    // that error.
    std::vector<BYTE> buf(64 * 1024);
    DWORD needed = 0, count = 0;
    while (!EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buf.data(),
                                  static_cast<DWORD>(buf.size()), &needed, &count, nullptr, nullptr)) {
        DWORD err = GetLastError();
        if (err != ERROR_MORE_DATA || needed <= buf.size()) return win::systemError(err);
        buf.resize(needed);
    }
    auto services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
        SC_HANDLE s = OpenServiceW(manager, services[i].lpServiceName, SERVICE_ALL_ACCESS);
        if (!s) continue;
        DWORD size = 0;
        QueryServiceConfigW(s, nullptr, 0, &size);
        // A first call with no buffer reports the size; if it reports none, the size of one bare
        // structure is used.
        std::vector<BYTE> cfg(size > 0 ? size : sizeof(QUERY_SERVICE_CONFIGW));
        auto config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(cfg.data());
        if (QueryServiceConfigW(s, config, static_cast<DWORD>(cfg.size()), &size) && config->lpBinaryPathName) {
            std::wstring bin = config->lpBinaryPathName;
            // Lowercasing the path makes the blueiris.exe match ignore letter case.
            if (!bin.empty()) CharLowerBuffW(bin.data(), static_cast<DWORD>(bin.size()));
            if (bin.find(L"blueiris.exe") != std::wstring::npos) return s;
        }
        // Services that don't match are closed; only the match is returned open.
        CloseServiceHandle(s);
    }
    return Error("the Blue Iris service wasn't found", ErrorKind::NotFound);
}

Result<void> waitState(SC_HANDLE service, DWORD state, std::chrono::milliseconds limit) {
    return waitForState(
        [service]() -> std::optional<unsigned long> {
            SERVICE_STATUS st{};
            // A failed status query gives nothing, which waitForState treats as not there yet, so
            // it keeps polling.
            if (!QueryServiceStatus(service, &st)) return std::nullopt;
            return st.dwCurrentState;
        },
        state, limit);
}

Result<void> restartBlueIrisWindows() {
    constexpr auto kLimit = kServiceWaitLimit;
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager.get()) return win::lastError();
    auto found = findBlueIrisService(manager.get());
    if (!found) return found.error();
    ServiceHandle service(*found);  // closed before the manager

    SERVICE_STATUS st{};
    // When the status can't be read, the stop step is skipped and the start is tried directly; a
    // service already stopped is only started.
    if (QueryServiceStatus(service.get(), &st) && st.dwCurrentState != SERVICE_STOPPED) {
        SERVICE_STATUS ignored{};
        if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &ignored)) {
            return Error::withContext("stop", win::lastError());
        }
        // Each wait has its own 90-second limit, so a restart can take about three minutes in all.
        if (auto r = waitState(service.get(), SERVICE_STOPPED, kLimit); !r) return r;
    }
    if (!StartServiceW(service.get(), 0, nullptr)) return Error::withContext("start", win::lastError());
    return waitState(service.get(), SERVICE_RUNNING, kLimit);
}

}  // namespace sv
