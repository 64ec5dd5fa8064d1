// Whole-file saves: the new bytes in place or the old file whole, on a full
// disk as well, and the temporaries that killed saves leave behind.
#include "System/ZFileSave.h"

#include "LogCapture.h"
#include "SmallFileSystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool Put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

std::string Std(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

int ModeOf(const QString& path)
{
    struct stat info;
    return ::stat(Std(path).c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

const char* const kTag = "0123456789abcdef";

} // namespace

TEST(ZFileSaveTest, TheNewBytesReplaceTheOldFileWithItsPermissions)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const mode_t mask = ::umask(022);
    struct Case
    {
        const char* what;
        int oldMode; // -1: no file before
        int permissions;
        int expected;
    };
    const Case cases[] = {
            {"a new file", -1, ZFileSave::kKeepPermissions, 0644},
            {"a file of the owner's and the group's", 0640, ZFileSave::kKeepPermissions, 0640},
            {"for the owner only", 0644, 0600, 0600},
            {"a new script", -1, 0700, 0700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = root.path() + "/" + c.what;
        if (c.oldMode >= 0) {
            ASSERT_TRUE(Put(path, "the old text, longer than the new one"));
            ASSERT_EQ(::chmod(Std(path).c_str(), mode_t(c.oldMode)), 0);
        }
        const QByteArray bytes("new\0bytes\n", 10);
        EXPECT_TRUE(ZFileSave::WriteWhole(path, bytes, c.permissions));
        EXPECT_EQ(Read(path), bytes);
        EXPECT_EQ(ModeOf(path), c.expected);
    }
    ::umask(mask);
    EXPECT_EQ(Names(root.path()).size(), int(std::size(cases))) << "no temporary is left";
}

TEST(ZFileSaveTest, ALinkKeepsPointingAtTheFileItNames)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.path() + "/real"));
    ASSERT_TRUE(Put(root.path() + "/real/settings.json", "old"));
    ASSERT_EQ(::symlink("real/settings.json", Std(root.path() + "/settings.json").c_str()), 0);
    EXPECT_TRUE(ZFileSave::WriteWhole(root.path() + "/settings.json", "new"));
    EXPECT_TRUE(QFileInfo(root.path() + "/settings.json").isSymLink());
    EXPECT_EQ(Read(root.path() + "/real/settings.json"), "new");
}

TEST(ZFileSaveTest, AFailedSaveLeavesTheOldFileAndSaysWhichAndWhy)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Something in the way that the new file cannot be moved over.
    const QString inTheWay = root.path() + "/main.xml";
    ASSERT_TRUE(QDir().mkpath(inTheWay + "/kept"));
    {
        LogCapture log;
        EXPECT_FALSE(ZFileSave::WriteWhole(inTheWay, "<OstraExperiment/>"));
        ASSERT_EQ(log.Lines().size(), 1) << log.Lines().join('\n').toStdString();
        EXPECT_TRUE(log.Lines()[0].contains(inTheWay)) << log.Lines()[0].toStdString();
        EXPECT_TRUE(log.Lines()[0].contains("moved into place")) << log.Lines()[0].toStdString();
    }
    EXPECT_TRUE(QFileInfo(inTheWay + "/kept").isDir());
    // A folder that is not there.
    {
        LogCapture log;
        EXPECT_FALSE(ZFileSave::WriteWhole(root.path() + "/missing/toc.json", "{}"));
        ASSERT_EQ(log.Lines().size(), 1);
        EXPECT_TRUE(log.Lines()[0].contains("No such file or directory")) << log.Lines()[0].toStdString();
    }
    // A writer that gives up leaves nothing either.
    {
        ZFileSave file(Std(root.path() + "/page.json"));
        ASSERT_TRUE(file.Open());
        EXPECT_TRUE(QFileInfo::exists(QFile::decodeName(file.TemporaryPath().c_str())));
        EXPECT_TRUE(file.Write("{\"half\":", 8));
    }
    EXPECT_EQ(Names(root.path()), QStringList{"main.xml"});
}

TEST(ZFileSaveTest, AFullDiskAnswersFalseAndKeepsTheOldFile)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    SmallFileSystem disk(root.path() + "/disk");
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    const QString path = disk.Path() + "/.users.json";
    const QByteArray old("{\"admin\": {\"name\": \"Administrator\"}}");
    ASSERT_TRUE(Put(path, old));
    ASSERT_TRUE(disk.Fill());
    // From one byte, far below any write buffer, to more than the disk holds.
    for (int size : {1, 200, 20000, 3 << 20}) {
        SCOPED_TRACE(size);
        LogCapture log;
        EXPECT_FALSE(ZFileSave::WriteWhole(path, QByteArray(size, 'n')));
        EXPECT_EQ(Read(path), old);
        ASSERT_EQ(log.Lines().size(), 1);
        EXPECT_TRUE(log.Lines()[0].contains(path)) << log.Lines()[0].toStdString();
        EXPECT_TRUE(log.Lines()[0].contains("No space left on device")) << log.Lines()[0].toStdString();
        EXPECT_EQ(Names(disk.Path()), (QStringList{".users.json", "filler"}));
    }
    disk.Free();
    EXPECT_TRUE(ZFileSave::WriteWhole(path, "{}"));
    EXPECT_EQ(Read(path), "{}");
}

TEST(ZFileSaveTest, OnlyTheSystemsOwnNamesAreTemporaries)
{
    const std::string tag = kTag;
    struct Case
    {
        std::string name;
        bool temporary;
    };
    const Case cases[] = {
            {".lab.otklab.zip-" + tag, true},
            {".main.xml.save-" + tag, true},
            {".page_1.png.part-" + tag, true},
            {".workbook.unzip-" + tag, true},
            {".a.save-" + tag, true},
            {"lab.otklab.zip-" + tag, false},        // not hidden
            {"..save-" + tag, false},                // no name
            {".lab.otklab.tmp-" + tag, false},       // another kind
            {".lab.otklab.zip-0123456789ABCDEF", false},
            {".lab.otklab.zip-0123456789abcde", false},
            {".lab.otklab.zip-" + tag + "0", false},
            {".main.xml.AbCdEf", false},
            {".users.json", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZFileSave::IsTemporaryName(c.name), c.temporary) << c.name;
}

TEST(ZFileSaveTest, StaleTemporariesGoButNotThoseInUseNorAnyoneElses)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.path();
    const QString tag = QString::fromLatin1(kTag);
    // A save under way in this process and an unpacking folder in use.
    ZFileSave running(Std(folder + "/other.otklab"), "zip");
    ASSERT_TRUE(running.Open());
    ASSERT_TRUE(running.Write("PK", 2));
    std::string unpacking;
    ASSERT_TRUE(ZFileSave::CreateTemporaryFolder(Std(folder + "/workbook"), unpacking));
    // What killed saves and unpacking left.
    ASSERT_TRUE(Put(folder + "/.lab.otklab.zip-" + tag, "PK half an archive"));
    ASSERT_TRUE(Put(folder + "/.main.xml.save-" + tag, "<Ostra"));
    ASSERT_TRUE(QDir().mkpath(folder + "/.workbook.unzip-" + tag + "/EPUB/config"));
    ASSERT_TRUE(Put(folder + "/.workbook.unzip-" + tag + "/EPUB/config/main.xml", "<x/>"));
    // The user's own files, one of them much like ours.
    ASSERT_TRUE(Put(folder + "/lab.otklab", "kept"));
    ASSERT_TRUE(Put(folder + "/.lab.otklab.zip-backup", "kept"));
    EXPECT_EQ(ZFileSave::RemoveStaleTemporaries(Std(folder)), 3);
    QStringList expected{".lab.otklab.zip-backup", "lab.otklab", QFile::decodeName(running.TemporaryPath().c_str()),
                         QFile::decodeName(unpacking.c_str())};
    for (QString& name : expected)
        name = QFileInfo(name).fileName();
    expected.sort();
    EXPECT_EQ(Names(folder), expected);

    // Both finish as they would have.
    EXPECT_TRUE(running.Commit());
    EXPECT_EQ(Read(folder + "/other.otklab"), "PK");
    ASSERT_EQ(::rmdir(unpacking.c_str()), 0);
    ZFileSave::ReleaseTemporary(unpacking);

    // The next save into the folder clears what a killed one left there.
    ASSERT_TRUE(Put(folder + "/.lab.otklab.zip-" + tag, "PK half an archive"));
    EXPECT_TRUE(ZFileSave::WriteWhole(folder + "/notes.txt", "notes"));
    EXPECT_EQ(Names(folder), (QStringList{".lab.otklab.zip-backup", "lab.otklab", "notes.txt", "other.otklab"}));
}
