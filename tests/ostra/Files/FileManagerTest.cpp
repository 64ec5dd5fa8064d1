/*
 * Checks FileManager against files on disk: where its folders lie, text and ranged binary reads,
 * writes to a full disk, and the settings file with its two language numbers. Failures are
 * expected as an empty string, false or default numbers. Most tests keep to a temporary folder,
 * but the settings tests use .locale.json in the process's support and documents folders, so their
 * fixture removes it from both before and after each test.
 */
#include "OstraTestSupport.h"
#include "support/FileManager.h"
#include "support/JSONFileHelper.h"

#include "LogCapture.h"
#include "SmallFileSystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>

namespace {

using OstraTest::FromStd;
using OstraTest::ReadFile;
using OstraTest::SupportFolder;
using OstraTest::WriteFile;

QString Documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

TEST(FileManagerTest, TheSupportFolderLiesInTheUsersDataFolder)
{
    EXPECT_EQ(FromStd(FileManager::getInstance()->getApplicationSupportPath()), SupportFolder());
}

TEST(FileManagerTest, DocumentsPathsAddTheSessionUnlessItIsTheSystems)
{
    struct Case
    {
        std::string session;
        QString suffix;
    };
    // An empty session and "system" both give the plain documents folder; another name is added as
    // a subfolder, so "abc" ends in /abc.
    const Case cases[] = {{"", QString()}, {"system", QString()}, {"abc", QStringLiteral("/abc")}};
    for (const Case& c : cases)
        EXPECT_EQ(FromStd(FileManager::getInstance()->getApplicationDocumentsPath(c.session)), Documents() + c.suffix)
                << c.session;
}

TEST(FileManagerTest, ResourcesComeFromTheSettingElseFromTheSourceTree)
{
    FileManager* files = FileManager::getInstance();
    // Read before this test makes a setting, so it shows the fallback to the source tree.
    const QString source = FromStd(files->getApplicationResourcesPath());
    EXPECT_TRUE(source.endsWith(QStringLiteral("/BundleResources"))) << source.toStdString();
    EXPECT_TRUE(QFileInfo(source + QStringLiteral("/WorldMagneticModel/WMM.COF")).isFile());

    QTemporaryDir resources;
    {
        // The setting lasts for this block. Its trailing slash must be gone from the answer, or
        // paths built by adding "/www" would hold two slashes.
        OstraTest::ResourcesFolderSetting setting(resources.path() + QStringLiteral("/"));
        EXPECT_EQ(FromStd(files->getApplicationResourcesPath()), resources.path());
        EXPECT_EQ(files->getApplicationHtmlFilePath(), "");
        // Creating the folder is enough to change the next answer, so the earlier empty result
        // must not be remembered.
        QDir().mkpath(resources.path() + QStringLiteral("/www"));
        EXPECT_EQ(FromStd(files->getApplicationHtmlFilePath()), resources.path() + QStringLiteral("/www"));
    }
    {
        // A setting that names a missing folder gives an empty path; it does not fall back to the
        // source tree.
        OstraTest::ResourcesFolderSetting setting(resources.path() + QStringLiteral("/missing"));
        EXPECT_EQ(files->getApplicationResourcesPath(), "");
        EXPECT_EQ(files->getApplicationHtmlFilePath(), "");
    }
}

TEST(FileManagerTest, ExistsSeesFilesAndFolders)
{
    QTemporaryDir dir;
    FileManager* files = FileManager::getInstance();
    ASSERT_TRUE(WriteFile(dir.path() + QStringLiteral("/f"), "x"));
    EXPECT_TRUE(files->exists((dir.path() + QStringLiteral("/f")).toStdString()));
    EXPECT_TRUE(files->exists(dir.path().toStdString()));
    EXPECT_FALSE(files->exists((dir.path() + QStringLiteral("/none")).toStdString()));
    EXPECT_FALSE(files->exists(""));
}

TEST(FileManagerTest, TextFilesAreReadWholeWhenTheyAreUtf8)
{
    QTemporaryDir dir;
    struct Case
    {
        QByteArray content;
        std::string text;
    };
    // One malformed sequence empties the whole result instead of yielding the readable part: 0xff
    // never occurs in UTF-8, and e2 82 lacks the third byte of its character. The text with a zero
    // byte needs its length of 3 spelled out, as a plain literal would end after "a".
    const Case cases[] = {
        {"plain", "plain"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {QByteArray("a\0b", 3), std::string("a\0b", 3)},
        {"bad \xff byte", ""},
        {"cut \xe2\x82", ""},
        {"", ""},
    };
    const QString path = dir.path() + QStringLiteral("/t.txt");
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(path, c.content));
        EXPECT_EQ(FileManager::getInstance()->readTextFile(path.toStdString()), c.text) << c.content.toStdString();
    }
    // A missing file and a folder answer just like an empty file, so a caller cannot tell them
    // apart by the text.
    EXPECT_EQ(FileManager::getInstance()->readTextFile((dir.path() + QStringLiteral("/none")).toStdString()), "");
    EXPECT_EQ(FileManager::getInstance()->readTextFile(dir.path().toStdString()), "");
}

TEST(FileManagerTest, WritesOntoAFullDiskAnswerFalseAndKeepTheOldFiles)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    SmallFileSystem disk(root.path() + QStringLiteral("/disk"));
    // Where the small file system cannot be mounted there is no full disk to test with, so the
    // test is skipped with the reason.
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    const std::string folder = disk.Path().toStdString();
    const QByteArray oldPage("<p>the page as it was</p>");
    const QByteArray oldSettings("{\"shown\":true}");
    ASSERT_TRUE(WriteFile(disk.Path() + QStringLiteral("/page_1.html"), oldPage));
    ASSERT_TRUE(WriteFile(disk.Path() + QStringLiteral("/.ZQinfo.json"), oldSettings));
    // The old files have to be written before this, while there is still room for them.
    ASSERT_TRUE(disk.Fill());
    FileManager* files = FileManager::getInstance();
    // Each much smaller than any write buffer.
    struct Case
    {
        const char* file;
        std::function<bool()> write;
        QByteArray left; // empty: no file at all
        bool answer;
    };
    // Text this short can sit in a buffer and fail only when it is flushed or closed, so a write
    // that checks just the first call would report success. Existing files must keep their old
    // bytes, and new names must not appear, not even as empty files.
    const Case cases[] = {
            {"page_1.html", [&] { return files->write(folder + "/page_1.html", "<p>new</p>"); }, oldPage, false},
            {"notes.txt", [&] { return files->append(folder + "/notes.txt", "first line"); }, QByteArray(), false},
            // The screenshot's answer is true whatever happened.
            {"shot.png",
             [&] { return files->saveScreenshotToDisk("data:image/png;base64,iVBORw0KGgo=", folder + "/shot.png"); },
             QByteArray(), true},
            {".ZQinfo.json",
             [&] {
                 JSONFileHelper settings(folder + "/.ZQinfo.json");
                 settings.WriteBool("shown", false);
                 return settings.SaveDocument();
             },
             oldSettings, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = disk.Path() + QStringLiteral("/") + QString::fromLatin1(c.file);
        // A fresh capture for each case, so that the count below covers this write alone: exactly
        // one line must name the path.
        LogCapture log;
        EXPECT_EQ(c.write(), c.answer);
        EXPECT_EQ(QFileInfo::exists(path), !c.left.isEmpty());
        EXPECT_EQ(ReadFile(path), c.left);
        EXPECT_EQ(log.Lines().filter(path).size(), 1) << log.Lines().join('\n').toStdString();
    }
    // The old page and settings account for two files and the checks above rule out notes.txt and
    // shot.png, so the third belongs to the filled disk itself. A leftover temporary would make
    // four.
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary is left";
    // With room again the same write succeeds, which shows that the lack of space was what stopped
    // it.
    disk.Free();
    EXPECT_TRUE(files->write(folder + "/page_1.html", "<p>new</p>"));
    EXPECT_EQ(ReadFile(disk.Path() + QStringLiteral("/page_1.html")), "<p>new</p>");
}

TEST(FileManagerTest, BinaryReadsTakeTheRangeOrFail)
{
    QTemporaryDir dir;
    QByteArray bytes;
    // Each byte equals its own position, so a slice taken from the wrong offset cannot match by
    // chance.
    for (int i = 0; i < 100; ++i)
        bytes.append(static_cast<char>(i));
    const std::string path = (dir.path() + QStringLiteral("/b.bin")).toStdString();
    ASSERT_TRUE(WriteFile(FromStd(path), bytes));

    struct Case
    {
        size_t length;
        size_t offset;
        bool ok;
        size_t resultLength;
    };
    // Length 0 means up to the end, so offset 10 of the 100 bytes gives 90. A range may end
    // exactly at 100, as 5 from 95 does, but 6 from 95 fails and leaves the length as passed. The
    // last case guards against overflow: the largest size_t plus 1 wraps to 0, which a check of
    // the plain sum would accept.
    const Case cases[] = {
        {0, 10, true, 90}, {0, 0, true, 100}, {5, 95, true, 5}, {6, 95, false, 6},
        {0, 100, true, 0}, {0, 101, false, 0}, {1, 100, false, 1}, {size_t(-1), 1, false, size_t(-1)},
    };
    for (const Case& c : cases) {
        // A null pointer asks the reader to allocate. The caller then owns the block and releases
        // it with free; even a successful read of zero bytes gives a non-null pointer.
        unsigned char* buffer = nullptr;
        size_t length = c.length;
        const bool ok = FileManager::getInstance()->readBinaryFile(path, buffer, &length, c.offset);
        EXPECT_EQ(ok, c.ok) << c.length << "@" << c.offset;
        EXPECT_EQ(length, c.resultLength) << c.length << "@" << c.offset;
        if (ok) {
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), static_cast<int>(length)),
                      bytes.mid(static_cast<int>(c.offset), static_cast<int>(length)));
        } else {
            EXPECT_EQ(buffer, nullptr);
        }
        std::free(buffer);
    }

    unsigned char own[4] = {0, 0, 0, 0};
    // A buffer that is not null is filled in place and must be large enough for the requested
    // length. Three bytes from offset 20 are 0x14 to 0x16, and the fourth stays 0 because nothing
    // is written past the length.
    unsigned char* ownBuffer = own;
    size_t length = 3;
    EXPECT_TRUE(FileManager::getInstance()->readBinaryFile(path, ownBuffer, &length, 20));
    EXPECT_EQ(ownBuffer, own);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(own), 4), QByteArray("\x14\x15\x16\x00", 4));

    unsigned char* none = nullptr;
    length = 0;
    EXPECT_FALSE(FileManager::getInstance()->readBinaryFile(path + ".missing", none, &length, 0));
}

// Gives each test a start without settings in either folder. A leftover file in the support folder
// would keep GetSettingsFilePath from copying, and one in the documents folder would be copied
// unasked.
class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean()
    {
        QFile::remove(SettingsPath());
        QFile::remove(Documents() + QStringLiteral("/.locale.json"));
    }
    static QString SettingsPath() { return SupportFolder() + QStringLiteral("/.locale.json"); }
};

TEST_F(SettingsFileTest, TheFirstUseCopiesTheDocumentsFoldersSettings)
{
    // Removes the whole folder, not just the file, so the copy has to create the folder as well.
    QDir(SupportFolder()).removeRecursively();
    ASSERT_TRUE(WriteFile(Documents() + QStringLiteral("/.locale.json"), "{\"languageNumber\":7}"));
    const std::string path = FileManager::getInstance()->GetSettingsFilePath("");
    EXPECT_EQ(FromStd(path), SettingsPath());
    EXPECT_EQ(ReadFile(SettingsPath()), QByteArray("{\"languageNumber\":7}"));

    // With the user's own permissions, never writable by everyone.
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0002, 0u);
    EXPECT_NE(info.st_mode & 0777, 0777u);

    // Once there, it is only read.
    ASSERT_TRUE(WriteFile(Documents() + QStringLiteral("/.locale.json"), "{}"));
    // The documents file now differs, but the existing copy wins, so later changes there do not
    // reach the settings.
    FileManager::getInstance()->GetSettingsFilePath("");
    EXPECT_EQ(ReadFile(SettingsPath()), QByteArray("{\"languageNumber\":7}"));
}

TEST_F(SettingsFileTest, WithoutAnySettingsThePathIsStillTheSupportFoldersAndLaterCallsTryAgain)
{
    // The path is returned even though no file is there, so callers have to cope with a missing
    // file.
    EXPECT_EQ(FromStd(FileManager::getInstance()->GetSettingsFilePath("")), SettingsPath());
    EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
    // The earlier call found nothing to copy, and that outcome must not be remembered: once the
    // file appears, the next call copies it.
    ASSERT_TRUE(WriteFile(Documents() + QStringLiteral("/.locale.json"), "{}"));
    FileManager::getInstance()->GetSettingsFilePath("");
    EXPECT_TRUE(QFileInfo(SettingsPath()).isFile());
}

TEST_F(SettingsFileTest, ALinkPlantedAtTheSettingsPathIsNotFollowed)
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + QStringLiteral("/victim");
    QDir().mkpath(SupportFolder());
    // The target does not exist, so an existence check that follows the link reports no settings
    // file and the copy is attempted. Writing through the link would create the target; the link
    // itself must also stay in place.
    ASSERT_TRUE(QFile::link(target, SettingsPath()));
    ASSERT_TRUE(WriteFile(Documents() + QStringLiteral("/.locale.json"), "{\"languageNumber\":7}"));
    FileManager::getInstance()->GetSettingsFilePath("");
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo(SettingsPath()).isSymLink());
}

TEST_F(SettingsFileTest, LanguageNumbersNeedBothIntegers)
{
    struct Case
    {
        const char* json; // null: no file
        int primary;
        int sub;
    };
    // Both numbers have to be present as integers, otherwise the pair 9 and 1 replaces both. A
    // valid 12 is therefore dropped when its partner is missing or null, and the string "12" or
    // the real 2.0 does not count. Negative integers are accepted as they are.
    const Case cases[] = {
        {"{\"languageNumber\":7,\"subLanguageNumber\":1}", 7, 1},
        {"{\"languageNumber\":12}", 9, 1},
        {"{\"subLanguageNumber\":2}", 9, 1},
        {"{\"languageNumber\":12,\"subLanguageNumber\":null}", 9, 1},
        {"{\"languageNumber\":\"12\",\"subLanguageNumber\":1}", 9, 1},
        {"{\"languageNumber\":22,\"subLanguageNumber\":2.0}", 9, 1},
        {"{\"languageNumber\":-1,\"subLanguageNumber\":-2}", -1, -2},
        {"[7,1]", 9, 1},
        {"broken", 9, 1},
        {nullptr, 9, 1},
    };
    for (const Case& c : cases) {
        // Without this the case that writes no file would read the text left by the pass before
        // it.
        Clean();
        if (c.json) {
            ASSERT_TRUE(WriteFile(SettingsPath(), c.json));
        }
        // The primary number sits in the low 32 bits and the sub number in the high 32, so 7 and 1
        // make 0x0000000100000007. The pair -1 and -2 checks that the sign of the low half does
        // not spill over: that would turn the upper half into -1.
        const int64_t pair = FileManager::getInstance()->getPrimaryAndSubLanguageNumbers("");
        EXPECT_EQ(static_cast<int32_t>(pair & 0xffffffff), c.primary) << (c.json ? c.json : "none");
        EXPECT_EQ(static_cast<int32_t>(pair >> 32), c.sub) << (c.json ? c.json : "none");
    }
}

} // namespace
