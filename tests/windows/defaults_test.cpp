// The defaults read from Windows: "ProgramData" and "ProgramFiles" from the
// UTF-16 environment, the host name from the physical DNS name.
#include <gtest/gtest.h>

#include "admin/win_text.h"
#include "defaults.h"
#include "service_config.h"
#include "util/env.h"
#include "win_test_util.h"

namespace sv {
namespace {

// Sets a variable for the test and puts the old value back afterwards.
class EnvOverride {
public:
    EnvOverride(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t buf[32768];
        DWORD n = GetEnvironmentVariableW(name, buf, 32768);
        had_ = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        old_.assign(buf, n);
        SetEnvironmentVariableW(name, value);
    }
    ~EnvOverride() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

private:
    std::wstring name_, old_;
    bool had_ = false;
};

TEST(WindowsDefaults, StateFolderFromProgramData) {
    {
        EnvOverride env(L"ProgramData", nullptr);
        EXPECT_EQ(defaultDir(), R"(C:\ProgramData\Velquor\Sorvane)");
    }
    {
        EnvOverride env(L"ProgramData", L"");
        EXPECT_EQ(defaultDir(), R"(C:\ProgramData\Velquor\Sorvane)");
    }
    {
        // Outside every ANSI code page: must not turn into question marks.
        EnvOverride env(L"ProgramData", L"D:\\Daten\u00e4\u65e5\u672c\\");
        EXPECT_EQ(defaultDir(), "D:\\Daten\xc3\xa4\xe6\x97\xa5\xe6\x9c\xac\\Velquor\\Sorvane");
    }
}

TEST(WindowsDefaults, TheUsualProgramDataAndProgramFiles) {
    // The prefix's own settings, as a service sees them too.
    EXPECT_EQ(defaultDir(), R"(C:\ProgramData\Velquor\Sorvane)");
    EXPECT_EQ(svc::installTargetFrom(envValue("ProgramFiles")),
              R"(C:\Program Files\Velquor\Sorvane Connector\sorvane-connector.exe)");
}

TEST(WindowsDefaults, InstallFolderFromProgramFiles) {
    EnvOverride env(L"ProgramFiles", L"E:\\Programme \u00fc");
    EXPECT_EQ(envValue("ProgramFiles"), "E:\\Programme \xc3\xbc");
    EXPECT_EQ(svc::installFolderFrom(envValue("ProgramFiles")), "E:\\Programme \xc3\xbc\\Velquor\\Sorvane Connector");
}

TEST(WindowsDefaults, LongEnvironmentValue) {
    std::wstring longValue(1000, L'x');
    EnvOverride env(L"SORVANE_TEST_LONG", longValue.c_str());
    EXPECT_EQ(envValue("SORVANE_TEST_LONG"), std::string(1000, 'x'));
    EnvOverride gone(L"SORVANE_TEST_UNSET", nullptr);
    EXPECT_EQ(envValue("SORVANE_TEST_UNSET"), "");
}

TEST(WindowsDefaults, HostNameFromThePhysicalDnsName) {
    wchar_t buf[256];
    DWORD n = 256;
    ASSERT_TRUE(GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n));
    const std::string name = win::utf8(std::wstring(buf, n));
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(defaultHostname(), hostnameFrom(name));
    EXPECT_EQ(defaultHostname().rfind("bi-", 0), 0u);
    // The wanted name is known outside, to the script that runs the tests.
    wchar_t want[256];
    if (DWORD m = GetEnvironmentVariableW(L"SORVANE_WANT_HOSTNAME", want, 256); m > 0 && m < 256) {
        EXPECT_EQ(defaultHostname(), win::utf8(std::wstring(want, m)));
    }
}

}  // namespace
}  // namespace sv
