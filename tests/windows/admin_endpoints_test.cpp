// The admin API's Windows features end to end: the connector's admin router
// with the installed platform slots, a fake Blue Iris that accepts the admin
// login, the real (Wine) registry, reg.exe and service control manager.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <thread>

#include "admin/platform.h"
#include "admin/windows_ops.h"
#include "connector/connector.h"
#include "fixtures/eventually.h"
#include "fixtures/fake_blueiris.h"
#include "test_service.h"
#include "util/base64.h"
#include "win_test_util.h"

namespace sv {
namespace {

using nlohmann::json;
using testing::SeededKey;
using testing::TempFolder;

const std::string kBullets = "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2";

class AdminEndpoints : public ::testing::Test {
protected:
    void SetUp() override {
        installPlatform();
        c.Slots = platformSlots();
        c.Dir = dir.str();
        c.Hostname = "bi-test";
        c.Logf = [this](std::string_view line) {
            std::lock_guard lock(logMu);
            logs.emplace_back(line);
        };
        c.Logins = &cache;
        c.BIAddr = bi.addr();
        c.setDiscovery({}, std::chrono::hours(1));
        loop = std::jthread([this](std::stop_token st) { c.findBlueIris(st); });
        ASSERT_TRUE(testing::eventually([&] { return c.blueIrisAddr() == bi.addr(); }));
        handler = c.adminHandler();
    }
    void TearDown() override { loop.request_stop(); }

    http::Response serve(const std::string& method, const std::string& target, const std::string& body = "") {
        http::Request r;
        r.method = method;
        r.target = target;
        auto q = target.find('?');
        r.path = target.substr(0, q);
        if (q != std::string::npos) r.rawQuery = target.substr(q + 1);
        r.headers.set("Authorization", "Basic " + base64("admin:secret"));
        r.body = body;
        r.remoteAddr = "100.64.0.7:50000";
        http::Response w;
        handler(r, w);
        return w;
    }

    std::vector<std::string> logLines() {
        std::lock_guard lock(logMu);
        return logs;
    }

    TempFolder dir{"admin endpoints"};
    testing::FakeBlueIris bi{{{"admin", "secret", true}}};
    LoginCache cache;
    Connector c;
    std::mutex logMu;
    std::vector<std::string> logs;
    http::Handler handler;
    std::jthread loop;  // after c: stops before c goes
};

std::string hexBytes(std::size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += {d[(i * 7 % 256) >> 4], d[(i * 7 % 256) & 15]};
    return s;
}

std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 % 256);
    return b;
}

TEST_F(AdminEndpoints, RegistryReadMasked) {
    SeededKey key("sorvane-test\\Cam 1");
    ASSERT_TRUE(key.ok());
    key.setText("url", "rtsp://bob:hunter2@10.0.0.9/live?user=bob&password=x1;q=2");
    key.setText("dir", "%ProgramData%\\Blue Iris", REG_EXPAND_SZ);
    key.setTexts("hosts", {"http://a:b@h/", "plain"});
    key.setTexts("empty", {});
    key.setBytes("bin32", bytes(32));
    key.setBytes("bin33", bytes(33));
    key.setDWord("keyframes", 30);
    key.setDWord("fps", 15);
    key.setQWord("big", 1ull << 40);
    key.setBytes("none", {9, 9}, REG_NONE);
    key.setText("Password", "plain secret");
    key.setText("", "default text");
    key.addSubkey("Motion");

    auto w = serve("GET", "/sorvane/v1/registry?path=%5Csorvane-test%5CCam%201%2F%20");
    ASSERT_EQ(w.status, 200) << w.body;
    auto got = json::parse(w.body);
    json want = {
        {"path", "sorvane-test\\Cam 1"},
        {"subkeys", json::array({"Motion"})},
        {"values",
         {
             {"url", {{"type", "sz"}, {"value", "rtsp://" + kBullets + "@10.0.0.9/live?user=" + kBullets +
                                                   "&password=" + kBullets + ";q=2"}}},
             {"dir", {{"type", "expand_sz"}, {"value", "%ProgramData%\\Blue Iris"}}},
             {"hosts", {{"type", "multi_sz"}, {"value", json::array({"http://" + kBullets + "@h/", "plain"})}}},
             {"empty", {{"type", "multi_sz"}, {"value", json::array()}}},
             {"bin32", {{"type", "binary"}, {"value", hexBytes(32)}}},
             {"bin33",
              {{"type", "binary"}, {"value", hexBytes(32) + "\xe2\x80\xa6 (33 bytes)"}}},
             {"keyframes", {{"type", "dword"}, {"value", kBullets}}},
             {"fps", {{"type", "dword"}, {"value", 15}}},
             {"big", {{"type", "qword"}, {"value", 1ull << 40}}},
             {"none", {{"type", "binary"}, {"value", ""}}},
             {"Password", {{"type", "sz"}, {"value", kBullets}}},
             {"", {{"type", "sz"}, {"value", "default text"}}},
         }},
    };
    EXPECT_EQ(got, want) << w.body;
}

TEST_F(AdminEndpoints, RegistryMissingKey) {
    auto w = serve("GET", "/sorvane/v1/registry?path=sorvane-test%5Cnope");
    EXPECT_EQ(w.status, 404);
    const std::string prefix = "SOFTWARE\\Perspective Software\\Blue Iris\\sorvane-test\\nope: ";
    EXPECT_EQ(w.body.rfind(prefix, 0), 0u) << w.body;
    EXPECT_GT(w.body.size(), prefix.size() + 1);
    EXPECT_EQ(w.body.back(), '\n');
}

// The key the writable-settings table allows, seeded with known values.
class SettingsWrite : public AdminEndpoints {
protected:
    SeededKey key{"encoders\\streaming 0"};
    void SetUp() override {
        AdminEndpoints::SetUp();
        ASSERT_TRUE(key.ok());
        key.setDWord("width2", 640);
        key.setDWord("height2", 360);
        key.setText("name", "stream");
    }
};

TEST_F(SettingsWrite, SetBacksUpAndRestoreBringsTheOldValueBack) {
    auto w = serve("POST", "/sorvane/v1/registry/set",
                   R"({"path":"/encoders\\streaming 0 ","values":{"width2":1280,"zerolatency":1}})");
    ASSERT_EQ(w.status, 200) << w.body;
    auto reply = json::parse(w.body);
    EXPECT_EQ(reply["before"], (json{{"width2", 640}})) << w.body;
    EXPECT_EQ(reply["after"], (json{{"width2", 1280}, {"zerolatency", 1}})) << w.body;
    std::string name = reply["backup"];
    EXPECT_NE(name.find("-encoders-streaming-0.reg"), std::string::npos) << name;
    EXPECT_EQ(testing::readDWord(key.path(), "width2"), 1280u);

    // The backup is a real reg export of the key, taken before the write.
    auto file = std::filesystem::path(win::wide(c.backupDir())) / win::wide(name);
    std::ifstream in(file, std::ios::binary);
    std::string backup((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(backup.size(), 2u) << win::utf8(file.wstring());
    EXPECT_EQ(backup.substr(0, 2), "\xff\xfe");
    std::string narrow;
    for (std::size_t i = 2; i + 1 < backup.size(); i += 2) narrow += backup[i];
    EXPECT_NE(narrow.find("\"width2\"=dword:00000280"), std::string::npos) << narrow;

    auto list = serve("GET", "/sorvane/v1/backups");
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(json::parse(list.body)["backups"], json::array({name}));

    auto restored = serve("POST", "/sorvane/v1/backups/restore?name=" + name);
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(json::parse(restored.body), (json{{"restored", name}}));
    EXPECT_EQ(testing::readDWord(key.path(), "width2"), 640u);
    // The import merges: a value the backup didn't have stays.
    EXPECT_EQ(testing::readDWord(key.path(), "zerolatency"), 1u);

    auto lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "settings: encoders\\streaming 0 map[width2:1280 zerolatency:1] (backup " + name + ")"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "settings: restored " + name), lines.end());
}

TEST_F(SettingsWrite, ExportFailureChangesNothing) {
    // The exporter writes into a folder that doesn't exist.
    auto impossible = win::utf8((dir.path() / "no such folder" / "x.reg").wstring());
    c.Slots.exportKey = [impossible](const std::string& path, const std::string&) {
        return exportKeyWindows(path, impossible);
    };
    handler = c.adminHandler();
    auto w = serve("POST", "/sorvane/v1/registry/set", R"({"path":"encoders\\streaming 0","values":{"width2":1280}})");
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body.rfind("backup failed, nothing changed: exit status 1: ", 0), 0u) << w.body;
    EXPECT_EQ(testing::readDWord(key.path(), "width2"), 640u);
}

TEST_F(SettingsWrite, TextValueIsNotOverwritten) {
    auto w = serve("POST", "/sorvane/v1/registry/set", R"({"path":"encoders\\streaming 0","values":{"hwaccel":1}})");
    ASSERT_EQ(w.status, 200) << w.body;  // a new value is created as a DWORD
    EXPECT_EQ(testing::readDWord(key.path(), "hwaccel"), 1u);

    key.setText("resize2", "one");
    auto refused = serve("POST", "/sorvane/v1/registry/set", R"({"path":"encoders\\streaming 0","values":{"resize2":1}})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, "resize2 isn't a number setting\n");
}

TEST_F(SettingsWrite, MissingKeyIsReportedAndNotCreated) {
    key.remove();
    auto w = serve("POST", "/sorvane/v1/registry/set", R"({"path":"encoders\\streaming 0","values":{"width2":1280}})");
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body.rfind("SOFTWARE\\Perspective Software\\Blue Iris\\encoders\\streaming 0: ", 0), 0u) << w.body;
    EXPECT_FALSE(readRegistryWindows("encoders\\streaming 0").ok());
    EXPECT_TRUE(c.backups().empty());
}

TEST_F(AdminEndpoints, BlueIrisRestart) {
    auto exe = dir.path() / "Blue Iris 5" / "BlueIris.exe";
    std::filesystem::create_directories(exe.parent_path());
    std::filesystem::copy_file(testing::programDir() / "fake_service.exe", exe);
    auto log = dir.path() / "service.log";
    testing::TestService svc("SorvaneTestBI", exe, log);
    ASSERT_TRUE(svc.ok());
    ASSERT_TRUE(svc.start());

    auto w = serve("POST", "/sorvane/v1/blueiris/restart");
    ASSERT_EQ(w.status, 200) << w.body;
    auto reply = json::parse(w.body);
    EXPECT_EQ(reply["restarted"], true);
    EXPECT_GE(reply["seconds"].get<int>(), 0);
    EXPECT_LT(reply["seconds"].get<int>(), 60);
    EXPECT_EQ(testing::events(log), (std::vector<std::string>{"start", "stop", "start"}));
    auto lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Blue Iris restarted in ", 0) == 0; }));
}

}  // namespace
}  // namespace sv
