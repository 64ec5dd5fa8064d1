// The file manager's packing and unpacking through the zip service.
#include "Zip/ZipFixture.h"
#include "Zip/ZipTestSupport.h"

#include "support/FileManager.h"

#include "SmallFileSystem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStringList>

#include <unistd.h>

namespace {

using OstraTest::ReadFile;
using OstraTest::WriteFile;
using ZipTest::Names;
using ZipTest::ReadBack;
using ZipTest::ZipFixture;

// The zip service and the file manager take std::string paths; toStdString gives them UTF-8.
std::string S(const QString& text)
{
    return text.toStdString();
}

TEST_F(ZipFixture, AWorkbookIsThePrefixByteThenAnArchivePythonListsExactly)
{
    Write(QStringLiteral("EPUB/config/main.xml"), "<main/>");
    Write(QStringLiteral("EPUB/html/page_0.html"), "<html>page</html>");
    FileManager* files = FileManager::getInstance();

    // The packed folder's own name becomes the first part of each entry, so "EPUB" gives
    // "EPUB/config/main.xml" and not "config/main.xml".
    ASSERT_TRUE(files->zipFileAtPath("", S(Path("EPUB")), S(Path("lab.otklab"))));
    const QByteArray workbook = ReadFile(Path("lab.otklab"));
    ASSERT_FALSE(workbook.isEmpty());
    EXPECT_EQ(workbook.at(0), '\x73');
    // "PK" begins a zip archive. It stands at offset 1 here because of the prefix byte, and at
    // offset 0 in the plain archive below.
    EXPECT_EQ(workbook.mid(1, 2), QByteArray("PK"));
    const QJsonObject listing = ReadBack(Path("lab.otklab"));
    // The comparison is exact, so an entry for the folders "EPUB/config" or "EPUB/html" would fail
    // it.
    EXPECT_EQ(Names(listing), (QStringList{QStringLiteral("EPUB/config/main.xml"),
                                           QStringLiteral("EPUB/html/page_0.html")}));
    EXPECT_TRUE(listing.value(QStringLiteral("bad")).isNull());

    // The rule looks for ".otklab" as written: another case is a plain archive.
    ASSERT_TRUE(files->zipFileAtPath("", S(Path("EPUB")), S(Path("LAB.OTKLAB"))));
    EXPECT_EQ(ReadFile(Path("LAB.OTKLAB")).left(2), QByteArray("PK"));
    EXPECT_EQ(Names(ReadBack(Path("LAB.OTKLAB"))).size(), 2);
    // Once a packing has finished, the progress for the same first argument stands at its full
    // value.
    EXPECT_DOUBLE_EQ(files->getZipProgress(""), 1.0);
    // Nothing is left beside the targets.
    const QStringList left = QDir(mDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The three are the source folder "EPUB" and the two archives, whose names differ in case
    // alone and so need a file system that tells case apart.
    EXPECT_EQ(left.size(), 3);
    for (const QString& name : left)
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
}

TEST_F(ZipFixture, PackingReplacesAnArchiveOnlyWhenTheNewOneIsComplete)
{
    Write(QStringLiteral("src/a.txt"), "a");
    Write(QStringLiteral("target.zip"), "old archive");
    // Called on the service itself, the packing adds no prefix byte; the old text in the target is
    // replaced by a complete archive.
    ASSERT_TRUE(Zip()->zipFileAtPath(S(Path("src")), S(Path("target.zip"))));
    EXPECT_EQ(Names(ReadBack(Path("target.zip"))), QStringList{QStringLiteral("src/a.txt")});

    // A file that cannot be read ends the packing: the old archive stays.
    Write(QStringLiteral("target.zip"), "old archive");
    // On Linux /proc/self/mem can be opened, but reading its start fails because nothing is mapped
    // there. This also works when the tests run as root, whom file permissions would not stop.
    ASSERT_EQ(::symlink("/proc/self/mem", Path("src/unreadable").toLocal8Bit().constData()), 0);
    EXPECT_FALSE(Zip()->zipFileAtPath(S(Path("src")), S(Path("target.zip"))));
    // The same failure has to come through the file manager as false, with the old target still in
    // place.
    EXPECT_FALSE(FileManager::getInstance()->zipFileAtPath("", S(Path("src")), S(Path("target.zip"))));
    EXPECT_EQ(ReadFile(Path("target.zip")), QByteArray("old archive"));
    EXPECT_EQ(QDir(mDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("target.zip")});

    // A folder that does not exist cannot take the archive.
    ::unlink(Path("src/unreadable").toLocal8Bit().constData());
    EXPECT_FALSE(Zip()->zipFileAtPath(S(Path("src")), S(Path("no/such/folder/x.zip"))));
}

TEST_F(ZipFixture, PackingOntoAFullDiskLeavesTheOldArchiveAndNoTemporary)
{
    SmallFileSystem disk(Path("disk"));
    // Mounting can be impossible where the tests run; the test is then skipped with the reason and
    // not counted as failed.
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    Write(QStringLiteral("EPUB/config/main.xml"), QByteArray(4000, 'x'));
    const QString archive = disk.Path() + "/lab.otklab";
    // The old archive is written before Fill, since there would be no room for it afterwards. The
    // source lies outside the small disk, so just the writing of the new archive can run out of
    // space.
    ASSERT_TRUE(WriteFile(archive, "the workbook saved before"));
    ASSERT_TRUE(disk.Fill());
    EXPECT_FALSE(FileManager::getInstance()->zipFileAtPath("", S(Path("EPUB")), S(archive)));
    EXPECT_EQ(ReadFile(archive), QByteArray("the workbook saved before"));
    // "filler" is the file that Fill leaves on the disk; beside it and the old archive nothing may
    // remain, hidden or not.
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("filler"), QStringLiteral("lab.otklab")}));
}

TEST_F(ZipFixture, ASaveClearsWhatAKilledSaveLeftInItsFolder)
{
    Write(QStringLiteral("EPUB/config/main.xml"), "<main/>");
    // A killed save's archive and a killed unpacking's folder; the user's own files beside them.
    Write(QStringLiteral("files/.lab.otklab.zip-00c0ffee00c0ffee"), "PK half an archive");
    // This leftover is a folder with content, so clearing it has to go down into it.
    Write(QStringLiteral("files/.workbook.unzip-00c0ffee00c0ffee/EPUB/config/main.xml"), "<main/>");
    // The name begins like a leftover but ends in "backup" where the others have sixteen
    // hexadecimal digits. Matching the beginning alone would delete a file of the user's.
    Write(QStringLiteral("files/.lab.otklab.zip-backup"), "the user's");
    Write(QStringLiteral("files/lab.otklab"), "the workbook saved before");
    // The save succeeds and clears the folder in the same call; no separate step is needed.
    ASSERT_TRUE(FileManager::getInstance()->zipFileAtPath("", S(Path("EPUB")), S(Path("files/lab.otklab"))));
    EXPECT_EQ(QDir(Path("files")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral(".lab.otklab.zip-backup"), QStringLiteral("lab.otklab")}));
    EXPECT_EQ(Names(ReadBack(Path("files/lab.otklab"))), QStringList{QStringLiteral("EPUB/config/main.xml")});
}

TEST_F(ZipFixture, ArchivesThatLeaveTheDestinationOrAreDamagedChangeNothing)
{
    struct Case
    {
        const char* what;
        QByteArray layout;
    };
    // Several archives put a good entry before the bad one, and some name "keep.txt", which
    // already exists. Code that unpacks straight into the destination would leave "ok.txt" behind
    // or overwrite "keep.txt" before it meets the fault.
    const Case cases[] = {
            {"parent component", R"({"entries": [{"name": "ok.txt", "data": "x"}, {"name": "../x", "data": "x"}]})"},
            {"absolute name", R"({"entries": [{"name": "ok.txt", "data": "x"}, {"name": "/abs", "data": "x"}]})"},
            {"inner parent", R"({"entries": [{"name": "EPUB/ok.txt", "data": "x"},
                                             {"name": "EPUB/../../x.txt", "data": "x"}]})"},
            {"dot entry", R"({"entries": [{"name": "keep.txt/.", "data": "x"}]})"},
            {"truncated", R"({"entries": [{"name": "ok.txt", "data": "xxxxxxxxxxxxxxxxxxxx"}], "truncate": true})"},
            {"flipped crc", R"({"entries": [{"name": "keep.txt", "data": "new"}, {"name": "b", "data": "bb"}],
                                "flipcrc": 1})"},
            {"size claim", R"({"entries": [{"name": "keep.txt", "data": "new"}, {"name": "big", "data": "b"}],
                               "claim": 1})"},
            {"stored size claim", R"({"entries": [{"name": "big", "data": "b", "stored": true}], "claim": 0})"},
            // The work folder beside the destination holds a name that is no UTF-8 when the CRC fails.
            {"byte name", R"({"entries": [{"name": "sub/n-QQ/f", "data": "x"}, {"name": "b", "data": "bb"}],
                             "flipcrc": 1, "replace": ["2d5151", "2dfffe"]})"},
    };
    // The destination lies one level down in "box", so that the folder around it can be watched as
    // well.
    Write(QStringLiteral("box/dest/keep.txt"), "kept");
    Write(QStringLiteral("box/dest/sub/other"), "other");
    QList<QPair<QString, QByteArray>> archives;
    // File names come from the case names, "parent component" giving "bad-parent-component.zip".
    // The list keeps the order of the cases, which lets one index serve both below.
    for (const Case& c : cases)
        archives.append(qMakePair(Path("bad-%1.zip").arg(QString::fromLatin1(c.what).replace(' ', '-')), c.layout));
    ASSERT_TRUE(ZipTest::MakeArchives(archives));
    for (int i = 0; i < archives.size(); ++i) {
        const Case& c = cases[i];
        const std::string archive = S(archives[i].first);
        // The snapshot takes in all of "box", so a work folder left beside "dest" would show, as
        // would a file that climbed one level out.
        const QMap<QString, QByteArray> before = ZipTest::Tree(Path("box"));
        EXPECT_FALSE(Zip()->unzipFileAtPath(archive, S(Path("box/dest")))) << c.what;
        // Each archive is tried a second time through the file manager, which must refuse it too
        // and leave the same tree.
        EXPECT_FALSE(FileManager::getInstance()->unzipFileAtPath("system", archive, S(Path("box/dest")))) << c.what;
        EXPECT_EQ(ZipTest::Tree(Path("box")), before) << c.what;
        // These look further out than the snapshot: beside "box", and at the root of the file
        // system for the absolute name.
        EXPECT_FALSE(QFile::exists(Path("x"))) << c.what;
        EXPECT_FALSE(QFile::exists(Path("x.txt"))) << c.what;
        EXPECT_FALSE(QFile::exists(QStringLiteral("/abs"))) << c.what;
    }
}

} // namespace
