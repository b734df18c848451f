// The DWORD writer, the exporter and the importer against a real (Wine)
// registry and reg.exe.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "admin/windows_ops.h"
#include "win_test_util.h"

namespace sv {
namespace {

using testing::readDWord;
using testing::SeededKey;
using testing::TempFolder;

// Reads the whole file as raw bytes in binary mode; a file that cannot be opened gives an empty
// string.
std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The UTF-16LE text of a .reg file, narrowed (the tests only look at ASCII).
std::string regText(const std::string& bytes) {
    std::string out;
    // Starting at 2 skips the byte order mark; each pair is low byte then high, so "W\0" gives 'W'
    // and any pair with a nonzero high byte gives '?'. An odd trailing byte is ignored.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) out += bytes[i + 1] == 0 ? bytes[i] : '?';
    return out;
}

// One call both overwrites an existing value and creates a new one; 4294967295 is the largest
// 32-bit value, so it shows no truncation or sign change.
TEST(WriteDWords, SetsExistingAndNewValues) {
    SeededKey key("sorvane-test\\encoders\\streaming 0");
    ASSERT_TRUE(key.ok());
    key.setDWord("width2", 640);
    auto r = writeDWordsWindows(key.path(), {{"width2", 1920}, {"height2", 4294967295u}});
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(readDWord(key.path(), "width2"), 1920u);
    EXPECT_EQ(readDWord(key.path(), "height2"), 4294967295u);
}

TEST(WriteDWords, MissingKeyIsNotCreated) {
    // No SeededKey is made here, so the key does not exist.
    auto r = writeDWordsWindows("sorvane-test\\absent", {{"width2", 1}});
    ASSERT_FALSE(r.ok());
    // The error names the full key path, the relative path under the Blue Iris root, followed by
    // ": ".
    const std::string prefix = "SOFTWARE\\Perspective Software\\Blue Iris\\sorvane-test\\absent: ";
    EXPECT_EQ(r.error().text().substr(0, prefix.size()), prefix) << r.error().text();
    // Reading the key fails, which shows the writer did not create it.
    EXPECT_FALSE(readRegistryWindows("sorvane-test\\absent").ok());
}

TEST(ExportImport, BackupRestoresTheOldValue) {
    SeededKey key("sorvane-test\\encoders\\streaming 0");
    ASSERT_TRUE(key.ok());
    key.setDWord("width2", 640);
    key.setText("name", "main");
    key.addSubkey("child");
    TempFolder dir("backup folder");  // a space in the folder's name
    auto file = dir.path() / "20261216-010203-encoders-streaming-0.reg";
    // The export and import functions take UTF-8 strings, so the wide path is converted.
    std::string fileName = win::utf8(file.wstring());

    auto ex = exportKeyWindows(key.path(), fileName);
    ASSERT_TRUE(ex.ok()) << ex.error().text();
    std::string bytes = fileBytes(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xff\xfe");  // UTF-16LE with its byte order mark
    std::string text = regText(bytes);
    // rfind with position 0 only matches at the start, so this checks that the header is the first
    // text after the mark.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00", 0), 0u) << text;
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Perspective Software\\Blue Iris\\sorvane-test\\encoders\\"
                        "streaming 0]"),
              std::string::npos)
        << text;
    // 640 is 0x280, written as eight hex digits.
    EXPECT_NE(text.find("\"width2\"=dword:00000280"), std::string::npos) << text;
    // The subkey is exported along with its parent.
    EXPECT_NE(text.find("streaming 0\\child]"), std::string::npos) << text;

    // A second export over the same file replaces it without asking.
    ASSERT_TRUE(exportKeyWindows(key.path(), fileName).ok());

    // The value is changed after the backup, so that the import has something to restore.
    ASSERT_TRUE(writeDWordsWindows(key.path(), {{"width2", 1280}}).ok());
    EXPECT_EQ(readDWord(key.path(), "width2"), 1280u);
    auto im = importRegWindows(fileName);
    ASSERT_TRUE(im.ok()) << im.error().text();
    EXPECT_EQ(readDWord(key.path(), "width2"), 640u);
}

TEST(ExportImport, Failures) {
    TempFolder dir("export failures");
    auto missingKey = exportKeyWindows("sorvane-test\\absent", win::utf8((dir.path() / "a.reg").wstring()));
    ASSERT_FALSE(missingKey.ok());
    EXPECT_EQ(missingKey.error().text().rfind("exit status 1: ", 0), 0u) << missingKey.error().text();
    // A failed export leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.reg"));

    SeededKey key("sorvane-test\\encoders\\streaming 0");
    key.setDWord("width2", 640);
    // The parent folder does not exist, so reg.exe cannot create the file.
    auto badFolder = exportKeyWindows(key.path(), win::utf8((dir.path() / "no such folder" / "b.reg").wstring()));
    ASSERT_FALSE(badFolder.ok());
    EXPECT_EQ(badFolder.error().text().rfind("exit status 1: ", 0), 0u) << badFolder.error().text();

    // Importing a file that does not exist also fails with exit status 1.
    auto missingFile = importRegWindows(win::utf8((dir.path() / "none.reg").wstring()));
    ASSERT_FALSE(missingFile.ok());
    EXPECT_EQ(missingFile.error().text().rfind("exit status 1: ", 0), 0u) << missingFile.error().text();
}

}  // namespace
}  // namespace sv
