// Settings writes: the set route and setRegistry over an in-memory registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "admin_write/backup_files.h"
#include "admin_write/clocks.h"
#include "admin_write/set_registry.h"
#include "admin_write_fake.h"
#include "fixtures/log_capture.h"
#include "fixtures/temp_dir.h"
#include "fixtures/requests.h"

namespace sv {
namespace {

namespace fs = std::filesystem;
using testing::FakeWindows;
using testing::serveWrite;

// The key path as the table, the fake and the backup label see it, with one backslash between its
// parts.
const std::string kEncoder = "encoders\\streaming 0";

// Fills a fake registry key with two numbers and a text value, points the state folder at a fresh
// temp directory and pins the wall clock, so backup names and their folder can be checked exactly;
// TearDown restores the shared clock and deletes the folder.
class SetRoute : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing::tempDir("set");
        c.Dir = dir.string();
        c.Logf = log.func();
        win.dword(kEncoder, "width2", 1280);
        win.dword(kEncoder, "height2", 720);
        win.text(kEncoder, "name", "main");
        c.Slots = win.slots();
        savedWall = writeClocks().wall;
        writeClocks().wall = [this] { return now; };
    }
    void TearDown() override {
        writeClocks().wall = savedWall;
        fs::remove_all(dir);
    }

    http::Response set(const std::string& body) { return serveWrite(c, "POST", "/sorvane/v1/registry/set", body); }

    fs::path dir;
    testing::LogCapture log;
    FakeWindows win;
    Connector c;
    // Backup names take their stamp from this local time, giving the 20261216-010203 prefix
    // expected below.
    std::chrono::system_clock::time_point now = sv::testing::localTimePoint(2026, 12, 16, 1, 2, 3);
    std::function<std::chrono::system_clock::time_point()> savedWall;
};

// A write reads the current values, exports the key to a backup, writes, then reads again.
// "before" holds only set names that already existed, so zerolatency appears only after, and name
// never appears because it wasn't set.
TEST_F(SetRoute, BacksUpThenWritesAndAnswersBeforeAndAfter) {
    auto w = set(R"({"path":"encoders\\streaming 0","values":{"width2":1920,"zerolatency":1}})");
    ASSERT_EQ(w.status, 200) << w.body;
    EXPECT_EQ(w.headers.get("Content-Type"), "application/json");
    // The new name is absent before and present after; numbers are raw.
    EXPECT_EQ(w.body,
              "{\n"
              " \"after\": {\n"
              "  \"width2\": 1920,\n"
              "  \"zerolatency\": 1\n"
              " },\n"
              " \"backup\": \"20261216-010203-encoders-streaming-0.reg\",\n"
              " \"before\": {\n"
              "  \"width2\": 1280\n"
              " }\n"
              "}\n");
    // The export comes before the write, so a backup exists whenever a value changes.
    EXPECT_EQ(win.calls, (std::vector<std::string>{"read " + kEncoder, "export " + kEncoder, "write " + kEncoder,
                                                   "read " + kEncoder}));
    const fs::path backup = dir / "backups" / "20261216-010203-encoders-streaming-0.reg";
    ASSERT_EQ(win.exportedTo, std::vector<std::string>{backup.string()});
    EXPECT_TRUE(fs::is_regular_file(backup));
    // A name that didn't exist before is created as a dword.
    EXPECT_EQ(win.keys[kEncoder].Values["zerolatency"].Type, "dword");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"settings: encoders\\streaming 0 map[width2:1920 zerolatency:1] "
                                                    "(backup 20261216-010203-encoders-streaming-0.reg)"});
#ifndef _WIN32
    // On POSIX the backups folder is made for its owner only.
    EXPECT_EQ(fs::status(dir / "backups").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
}

// Spaces, slashes and backslashes at both ends are stripped, so the read goes to the same key as
// the plain path.
TEST_F(SetRoute, PathIsTrimmedBeforeTheTableIsConsulted) {
    auto w = set(R"({"path":" /\\encoders\\streaming 0\\/ ","values":{"width2":640}})");
    ASSERT_EQ(w.status, 200) << w.body;
    EXPECT_EQ(win.calls.front(), "read " + kEncoder);
    EXPECT_EQ(win.keys[kEncoder].Values["width2"].Value, RegData(std::uint64_t{640}));
}

// The backslashes and the space in the camera path each become one hyphen in the backup name.
TEST_F(SetRoute, MotionKeyOfACamera) {
    const std::string key = "Cameras\\Front door\\Motion\\3";
    win.dword(key, "sense", 5000);
    c.Slots = win.slots();
    auto w = set(R"({"path":"Cameras\\Front door\\Motion\\3","values":{"sense":11000,"objmaxpercent10":10}})");
    ASSERT_EQ(w.status, 200) << w.body;
    EXPECT_NE(w.body.find("\"backup\": \"20261216-010203-Cameras-Front-door-Motion-3.reg\""), std::string::npos);
}

// Every refusal is 400 with its text; none before the export leaves a backup
// or a write behind.
TEST_F(SetRoute, RefusalsLeaveRegistryAndBackupsAlone) {
    // width2 is accepted from 320 to 3840 inclusive; missing, empty or null values, and a null
    // body, all count as nothing to set; the two motion paths and the unknown name are refused as
    // outside the table.
    struct Case {
        const char* body;
        const char* message;
    };
    const std::vector<Case> cases = {
        {R"({"path":"encoders\\streaming 0","values":{"width2":319}})", "width2 must be 320 to 3840"},
        {R"({"path":"encoders\\streaming 0","values":{"width2":3841}})", "width2 must be 320 to 3840"},
        {R"({"path":"encoders\\streaming 0","values":{}})", "nothing to set"},
        {R"({"path":"encoders\\streaming 0"})", "nothing to set"},
        {R"({"path":"encoders\\streaming 0","values":null})", "nothing to set"},
        {"null", "nothing to set"},
        {R"({"path":"Cameras\\a.b\\Motion","values":{"sense":2000}})",
         "the connector doesn't change settings in Cameras\\a.b\\Motion"},
        {R"({"path":"Cameras\\a\\Motion\\8","values":{"sense":2000}})",
         "the connector doesn't change settings in Cameras\\a\\Motion\\8"},
        {R"({"path":"encoders\\streaming 0","values":{"bitrate":1}})", "bitrate isn't a setting the connector changes"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.body);
        // Calls are cleared per case so the empty check below covers only that request.
        win.calls.clear();
        auto w = set(tc.body);
        EXPECT_EQ(w.status, 400);
        EXPECT_EQ(w.body, std::string(tc.message) + "\n");
        EXPECT_EQ(w.headers.get("Content-Type"), "text/plain; charset=utf-8");
        // No platform call at all, so each of these checks runs before the registry is read.
        EXPECT_TRUE(win.calls.empty());
    }
    // No refusal got as far as creating the backups folder or logging a change.
    EXPECT_FALSE(fs::exists(dir / "backups"));
    EXPECT_TRUE(log.lines().empty());
}

// Whether a value is a number is known only from the registry, so this refusal comes after one
// read but before any export.
TEST_F(SetRoute, TextValueIsNoNumberSetting) {
    win.text(kEncoder, "hwaccel", "auto");
    c.Slots = win.slots();
    auto w = set(R"({"path":"encoders\\streaming 0","values":{"width2":640,"hwaccel":1}})");
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body, "hwaccel isn't a number setting\n");
    EXPECT_EQ(win.calls, std::vector<std::string>{"read " + kEncoder});
    EXPECT_FALSE(fs::exists(dir / "backups"));
}

// Negative, fractional, exponent-form and 2^32 numbers, an unclosed object and an empty body all
// fail decoding, which answers with the "bad request: " prefix.
TEST_F(SetRoute, DecodeErrorsAndMethods) {
    const char* bad[] = {
        R"({"path":"encoders\\streaming 0","values":{"width2":-640}})",
        R"({"path":"encoders\\streaming 0","values":{"width2":640.5}})",
        R"({"path":"encoders\\streaming 0","values":{"width2":6.4e2}})",
        R"({"path":"encoders\\streaming 0","values":{"width2":4294967296}})",
        R"({"path":"encoders\\streaming 0","values":{"width2":640})",
        "",
    };
    for (const char* body : bad) {
        SCOPED_TRACE(body);
        auto w = set(body);
        EXPECT_EQ(w.status, 400);
        EXPECT_EQ(w.body.rfind("bad request: ", 0), 0u) << w.body;
    }
    // The object must end within the first 65,536 bytes.
    std::string longPath = std::string(70000, ' ');
    // Trimming alone would accept this path, so the refusal comes from the size limit on the body.
    auto w = set(R"({"path":")" + longPath + R"(encoders\\streaming 0","values":{"width2":640}})");
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body.rfind("bad request: ", 0), 0u) << w.body;
    // Only the first value counts.
    w = set(R"({"path":"encoders\\streaming 0","values":{"width2":640}}{"values":{"width2":1}})");
    EXPECT_EQ(w.status, 200) << w.body;

    // Method names are compared exactly, so lower-case post is refused; the body of HEAD's reply
    // isn't checked.
    for (const char* method : {"GET", "PUT", "HEAD", "post"}) {
        SCOPED_TRACE(method);
        auto r = serveWrite(c, method, "/sorvane/v1/registry/set", R"({"path":"encoders\\streaming 0","values":{"width2":640}})");
        EXPECT_EQ(r.status, 405);
        if (std::string(method) != "HEAD") EXPECT_EQ(r.body, "POST only\n");
    }
    // Only the accepted request above changed width2; the refused methods left its 640 in place.
    EXPECT_EQ(win.keys[kEncoder].Values["width2"].Value, RegData(std::uint64_t{640}));
}

// Dropping any one of the three platform operations makes the route answer with 400 that settings
// are Windows only.
TEST_F(SetRoute, EmptySlotsMeanWindowsOnly) {
    for (int missing = 0; missing < 3; ++missing) {
        Platform p = win.slots();
        if (missing == 0) p.readRegistry = nullptr;
        if (missing == 1) p.writeDWords = nullptr;
        if (missing == 2) p.exportKey = nullptr;
        c.Slots = p;
        auto w = set(R"({"path":"encoders\\streaming 0","values":{"width2":640}})");
        EXPECT_EQ(w.status, 400);
        EXPECT_EQ(w.body, "settings can only be changed on Windows\n");
    }
    // The table is consulted first, even without the Windows operations.
    c.Slots = Platform{};
    EXPECT_EQ(set(R"({"path":"encoders\\streaming 0","values":{"width2":1}})").body, "width2 must be 320 to 3840\n");
    EXPECT_TRUE(win.calls.empty());
}

TEST_F(SetRoute, FailuresOfTheWindowsOperations) {
    // A failed read is returned as it is.
    win.readErr = Error("SOFTWARE\\Perspective Software\\Blue Iris\\encoders\\streaming 0: Access is denied.");
    c.Slots = win.slots();
    auto w = set(R"({"path":"encoders\\streaming 0","values":{"width2":640}})");
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body, "SOFTWARE\\Perspective Software\\Blue Iris\\encoders\\streaming 0: Access is denied.\n");
    win.readErr.reset();

    // A failed export changes nothing and keeps its cause.
    win.calls.clear();
    win.exportErr = Error("exit status 1: ERROR: Access is denied.");
    // setRegistry is called directly to see the error's cause: the export failure is wrapped with
    // a prefix and kept as the cause, calls stop after the export, and width2 keeps 1280.
    auto r = c.setRegistry(kEncoder, {{"width2", 640}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "backup failed, nothing changed: exit status 1: ERROR: Access is denied.");
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_EQ(r.error().cause()->text(), "exit status 1: ERROR: Access is denied.");
    EXPECT_EQ(win.calls, (std::vector<std::string>{"read " + kEncoder, "export " + kEncoder}));
    EXPECT_EQ(win.keys[kEncoder].Values["width2"].Value, RegData(std::uint64_t{1280}));
    win.exportErr.reset();

    // A failed write keeps the backup and answers the writer's text.
    win.writeErr = Error("width2: Access is denied.");
    // A write failure answers the writer's text with 400, leaves the backup file in place and logs
    // nothing.
    w = set(R"({"path":"encoders\\streaming 0","values":{"width2":640}})");
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body, "width2: Access is denied.\n");
    EXPECT_TRUE(fs::exists(dir / "backups" / "20261216-010203-encoders-streaming-0.reg"));
    EXPECT_TRUE(log.lines().empty());
    win.writeErr.reset();

    // A failed read after the write only leaves "after" empty.
    win.calls.clear();  // the fake counts reads from here
    // Only the read after the write fails; the reply is still 200, with an empty "after" and the
    // 1280 read before.
    win.secondReadErr = Error("gone");
    w = set(R"({"path":"encoders\\streaming 0","values":{"width2":640}})");
    ASSERT_EQ(w.status, 200) << w.body;
    EXPECT_NE(w.body.find("\"after\": {},"), std::string::npos) << w.body;
    EXPECT_NE(w.body.find("\"width2\": 1280"), std::string::npos) << w.body;
}

TEST_F(SetRoute, BackupsFolderThatCannotBeMade) {
    // A file with the folder's name makes creating the backups folder fail; the error mentions
    // mkdir and comes after the read but before any export.
    std::ofstream(dir.string() + "-file") << "x";
    c.Dir = dir.string() + "-file";  // a file where the state folder should be
    auto w = set(R"({"path":"encoders\\streaming 0","values":{"width2":640}})");
    fs::remove(dir.string() + "-file");
    EXPECT_EQ(w.status, 400);
    EXPECT_NE(w.body.find("mkdir "), std::string::npos) << w.body;
    EXPECT_EQ(win.calls, std::vector<std::string>{"read " + kEncoder});
}

// Both writes get the same stamp and name, so the second export replaces the first file: its
// content is the fake's second export and backups() lists the name once.
TEST_F(SetRoute, TwoWritesInOneSecondShareTheirBackupFile) {
    ASSERT_EQ(set(R"({"path":"encoders\\streaming 0","values":{"width2":640}})").status, 200);
    ASSERT_EQ(set(R"({"path":"encoders\\streaming 0","values":{"width2":800}})").status, 200);
    ASSERT_EQ(win.exportedTo.size(), 2u);
    EXPECT_EQ(win.exportedTo[0], win.exportedTo[1]);
    std::ifstream in(win.exportedTo[1]);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "export 2 of " + kEncoder);
    EXPECT_EQ(c.backups(), std::vector<std::string>{"20261216-010203-encoders-streaming-0.reg"});
}

// Runs of characters other than ASCII letters and digits become one hyphen and are dropped at the
// ends, so --a__b-- gives a-b and non-ASCII bytes act as separators; each produced name passes
// isBackupName.
TEST(BackupName, LocalTimeAndLabel) {
    const auto t = sv::testing::localTimePoint(2026, 1, 2, 3, 4, 5);
    const std::pair<std::string, std::string> cases[] = {
        {"encoders\\streaming 0", "20260102-030405-encoders-streaming-0.reg"},
        {"Cameras\\front door.1\\Motion\\7", "20260102-030405-Cameras-front-door-1-Motion-7.reg"},
        {"--a__b--", "20260102-030405-a-b.reg"},
        {"\xc3\xa9t\xc3\xa9\\x", "20260102-030405-t-x.reg"},
    };
    for (const auto& [path, want] : cases) {
        EXPECT_EQ(backupName(path, t), want);
        EXPECT_TRUE(isBackupName(want));
    }
    EXPECT_EQ(backupName("a", sv::testing::localTimePoint(2026, 12, 31, 23, 59, 59)), "20261231-235959-a.reg");
}

#ifndef _WIN32
// Local time, not UTC: in a zone five hours east the epoch is 05:00.
TEST(BackupName, UsesTheLocalZone) {
    // TZ is saved and put back, with tzset after each change, so the zone override doesn't reach
    // later tests.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "XST-5", 1);
    ::tzset();
    const std::string name = backupName("a", std::chrono::system_clock::from_time_t(0));
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(name, "19700101-050000-a.reg");
}
#endif

// Empty before and after maps are written as {} objects, and the keys come out in name order.
TEST(SetReplyJSON, EmptyMapsAreObjects) {
    EXPECT_EQ(json::write(toJSON(SetReply{"b.reg", {}, {}})), R"({"after":{},"backup":"b.reg","before":{}})");
}

}  // namespace
}  // namespace sv
