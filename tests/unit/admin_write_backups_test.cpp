// The backups list and the restore route.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "admin_write/backup_files.h"
#include "admin_write_fake.h"
#include "fixtures/log_capture.h"
#include "fixtures/temp_dir.h"

namespace sv {
namespace {

namespace fs = std::filesystem;
using testing::FakeWindows;
using testing::serveWrite;

// Each test gets a fresh temporary folder, a connector whose state lives in its "state" subfolder,
// a log capture and platform slots backed by FakeWindows.
class BackupRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing::tempDir("backups");
        // The state folder is not created here; the list tests rely on the backups folder starting
        // absent.
        c.Dir = (dir / "state").string();
        c.Logf = log.func();
        // The slot closures capture win by pointer and read its error fields at call time, so win
        // must outlive c's use of them.
        c.Slots = win.slots();
    }
    // Removing the whole temporary tree keeps backups from one test out of the next.
    void TearDown() override { fs::remove_all(dir); }

    // Creates missing parent folders, then writes a one-line file; listing and restore look at
    // names, not content.
    void touch(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "Windows Registry Editor Version 5.00\r\n";
    }
    fs::path backups() { return fs::path(c.backupDir()); }

    fs::path dir;
    testing::LogCapture log;
    FakeWindows win;
    Connector c;
};

// The backups folder is the state folder's "backups" child.
TEST_F(BackupRoutes, BackupDirIsInsideTheStateFolder) {
    EXPECT_EQ(fs::path(c.backupDir()), dir / "state" / "backups");
}

// Every method on the list route answers the same empty JSON list when the folder is missing, and
// listing never creates it.
TEST_F(BackupRoutes, NoFolderListsAnEmptyList) {
    for (const char* method : {"GET", "POST", "DELETE"}) {
        auto w = serveWrite(c, method, "/sorvane/v1/backups");
        EXPECT_EQ(w.status, 200);
        EXPECT_EQ(w.body, "{\n \"backups\": []\n}\n");
        EXPECT_EQ(w.headers.get("Content-Type"), "application/json");
    }
    EXPECT_FALSE(fs::exists(backups()));
}

// A backup name is eight digits, '-', six digits, '-', one or more ASCII letters, digits or
// dashes, then lowercase ".reg". Order matches a descending byte-wise sort of whole names, so
// within one second "encoders" comes before "Cameras", and "Cameras-b" before "Cameras-a".
TEST_F(BackupRoutes, ListsOnlyBackupNamesNewestFirst) {
    const char* names[] = {
        "20261215-235959-encoders-streaming-0.reg",
        "20261216-010203-Cameras-a-Motion.reg",
        "20261216-010203-encoders-streaming-0.reg",
        "20261216-010203-Cameras-b-Motion-1.reg",
        "20261201-000000-x.reg",
        // Not backups:
        "20261216-010203-encoders-streaming-0.txt",
        "20261216-010203-encoders-streaming-0.reg.bak",
        "20261216-010203-encoders-streaming-0.REG",
        "2026121-010203-x.reg",
        "20261216-01020-x.reg",
        "20261216-010203-.reg",
        "20261216-010203-front door.reg",
        "20261216-010203-x_y.reg",
        "x-20261216-010203-x.reg",
        "notes.txt",
    };
    for (const char* n : names) touch(backups() / n);
    // The kind of entry does not matter, only its name.
    fs::create_directories(backups() / "20261217-000000-folder.reg");
    // Only direct children are listed; a well-named file in a subfolder is ignored.
    touch(backups() / "sub" / "20261218-000000-nested.reg");

    EXPECT_EQ(c.backups(), (std::vector<std::string>{
                               "20261217-000000-folder.reg",
                               "20261216-010203-encoders-streaming-0.reg",
                               "20261216-010203-Cameras-b-Motion-1.reg",
                               "20261216-010203-Cameras-a-Motion.reg",
                               "20261215-235959-encoders-streaming-0.reg",
                               "20261201-000000-x.reg",
                           }));
    auto w = serveWrite(c, "GET", "/sorvane/v1/backups");
    EXPECT_EQ(w.body,
              "{\n \"backups\": [\n"
              "  \"20261217-000000-folder.reg\",\n"
              "  \"20261216-010203-encoders-streaming-0.reg\",\n"
              "  \"20261216-010203-Cameras-b-Motion-1.reg\",\n"
              "  \"20261216-010203-Cameras-a-Motion.reg\",\n"
              "  \"20261215-235959-encoders-streaming-0.reg\",\n"
              "  \"20261201-000000-x.reg\"\n"
              " ]\n}\n");
}

// A restore imports the file by its full path inside the backups folder, with no export first, and
// logs exactly one line naming it.
TEST_F(BackupRoutes, RestoreImportsTheFileAndLogs) {
    const std::string name = "20261216-010203-encoders-streaming-0.reg";
    touch(backups() / name);
    auto w = serveWrite(c, "POST", "/sorvane/v1/backups/restore?name=" + name);
    ASSERT_EQ(w.status, 200) << w.body;
    EXPECT_EQ(w.body, "{\n \"restored\": \"" + name + "\"\n}\n");
    EXPECT_EQ(win.calls, std::vector<std::string>{"import " + (backups() / name).string()});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"settings: restored " + name});
}

// Only the first name value counts, after percent-decoding (%2D becomes '-'). Other keys are
// ignored, so a bad first name fails even when a later one is good.
TEST_F(BackupRoutes, RestoreTakesTheFirstNameAndDecodesIt) {
    touch(backups() / "20261216-010203-a-b.reg");
    auto w = serveWrite(c, "POST", "/sorvane/v1/backups/restore?x=1&name=20261216-010203-a%2Db.reg&name=bad");
    EXPECT_EQ(w.status, 200) << w.body;
    w = serveWrite(c, "POST", "/sorvane/v1/backups/restore?name=bad&name=20261216-010203-a-b.reg");
    EXPECT_EQ(w.status, 400);
}

// Names of any other form are refused before the file system is looked at,
// even when they lead to a file that exists.
TEST_F(BackupRoutes, RestoreRefusesNamesOutsideTheFolder) {
    // Each touched copy sits where a traversal or another name form would reach, so a 400 proves
    // refusal before any file lookup.
    const std::string good = "20261216-010203-x.reg";
    touch(dir / "state" / good);             // one level above the backups folder
    touch(backups() / "sub" / good);         // one level below
    touch(backups() / (good + ".txt"));      // beside it, another form
    touch(dir / good);
    const std::string queries[] = {
        "",
        "name=",
        "nam=" + good,
        "name=../" + good,
        "name=..%2F" + good,
        "name=..%5C" + good,
        "name=..\\" + good,
        "name=sub/" + good,
        "name=sub%2F" + good,
        "name=" + (dir / good).string(),
        "name=./" + good,
        "name=" + good + "%00",
        "name=" + good + ".txt",
        "name=+" + good,
        "name=" + good + "/",
        "name=" + good + ";",
        "name;=" + good,
        "name=" + good + "%zz",
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q);
        auto w = serveWrite(c, "POST", "/sorvane/v1/backups/restore?" + q);
        EXPECT_EQ(w.status, 400);
        EXPECT_EQ(w.body, "POST ?name=<backup file>\n");
    }
    // No import ran and nothing was logged for any refused name.
    EXPECT_TRUE(win.calls.empty());
    EXPECT_TRUE(log.lines().empty());
}

// The checks run in this order: method and name form give 400, a missing importer gives 501, a
// missing file gives 404, and an import error gives 500.
TEST_F(BackupRoutes, RestoreOutcomes) {
    const std::string name = "20261216-010203-x.reg";
    const std::string target = "/sorvane/v1/backups/restore?name=" + name;

    // Well-formed but absent.
    auto w = serveWrite(c, "POST", target);
    EXPECT_EQ(w.status, 404);
    EXPECT_EQ(w.body, "no such backup\n");

    touch(backups() / name);
    // GET is a malformed request here, not a wrong method.
    w = serveWrite(c, "GET", target);
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body, "POST ?name=<backup file>\n");
    EXPECT_TRUE(win.calls.empty());

    // The importer's error text becomes the 500 body with a newline added, and a failed restore
    // writes no log line.
    win.importErr = Error("exit status 1: ERROR: Error accessing the registry.");
    c.Slots = win.slots();
    w = serveWrite(c, "POST", target);
    EXPECT_EQ(w.status, 500);
    EXPECT_EQ(w.body, "exit status 1: ERROR: Error accessing the registry.\n");
    EXPECT_TRUE(log.lines().empty());

    // Without the importer, even a missing file answers that it is Windows only.
    c.Slots.importReg = nullptr;
    for (const std::string& n : {name, std::string("20261216-010203-missing.reg")}) {
        w = serveWrite(c, "POST", "/sorvane/v1/backups/restore?name=" + n);
        EXPECT_EQ(w.status, 501);
        EXPECT_EQ(w.body, "only on Windows\n");
    }
}

// The whole string must match: a newline anywhere, a non-ASCII byte, an extra digit, '_' for '-',
// ".Reg" or a dot in the middle part each fail, while a middle part of only dashes passes.
TEST(BackupNamePattern, Forms) {
    const std::pair<const char*, bool> cases[] = {
        {"20261216-010203-a.reg", true},
        {"20261216-010203-A-b-9.reg", true},
        {"20261216-010203---.reg", true},
        {"20261216-010203-a.reg\n", false},
        {"\n20261216-010203-a.reg", false},
        {"20261216-010203-a\n.reg", false},
        {"20261216-010203-a.Reg", false},
        {"20261216-010203-\xc3\xa9.reg", false},
        {"202612160-010203-a.reg", false},
        {"20261216-0102030-a.reg", false},
        {"20261216_010203-a.reg", false},
        {"20261216-010203-a.reg.reg", false},
        {"", false},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(isBackupName(name), ok) << name;
    // The explicit length 23 keeps the embedded NUL in the string, which must still be refused.
    EXPECT_FALSE(isBackupName(std::string("20261216-010203-a\0.reg", 23)));
}

}  // namespace
}  // namespace sv
