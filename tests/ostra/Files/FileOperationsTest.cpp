/*
 * Drives the file layer through the FileManager singleton against real files, mostly in a
 * temporary folder belonging to the running test, and checks both the returned value and what is
 * left on disk. The singletons outlive a test, so an installed URL opener or print host and the
 * changed user settings are taken out again at the end; otherwise later tests would run against
 * them. Tests that need shipped resources first build a small tree under "res" and then point the
 * resources folder there with a local setting object. Table-driven tests print the row's input on
 * failure, so a broken row can be found.
 */
#include "OstraTestSupport.h"
#include "RecordingUrlOpener.h"
#include "Zip/ZipTestSupport.h"

#include "Files/FileAdapter.h"
#include "Files/IPrintHost.h"
#include "support/FileManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using OstraTest::FromStd;
using OstraTest::ReadFile;
using OstraTest::WriteFile;

std::string S(const QString& text)
{
    return text.toStdString();
}

// The generic cache location carries no application name, so the session folder name follows it
// directly in the expected paths.
QString Caches()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

// The writer puts out compact JSON with members in insertion order, so comparing this text also
// checks the order of the members.
std::string Serialized(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// The mask drops the file type and keeps the permission bits: 0100640 becomes 0640. A path that
// cannot be examined gives 0, the same as a file without permissions.
mode_t Mode(const QString& path)
{
    struct stat info;
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The framework builds a new fixture object for every test, so files made in one test are not
// there in the next. The folder goes away with mDir.
class FilesFixture : public ::testing::Test
{
protected:
    QString Path(const QString& relative) const { return mDir.path() + QLatin1Char('/') + relative; }
    std::string P(const QString& relative) const { return S(Path(relative)); }
    // The assertion sits in a void helper, so a failed write ends the helper but not the calling
    // test. Callers name folders that do not exist yet and rely on WriteFile to make them.
    void Write(const QString& relative, const QByteArray& bytes) { ASSERT_TRUE(WriteFile(Path(relative), bytes)); }

    FileManager* files = FileManager::getInstance();
    QTemporaryDir mDir;
};

TEST(FilePathsTest, SessionFoldersAndTheFirmwareSeparator)
{
    FileManager* files = FileManager::getInstance();
    // An empty session id gives the cache folder itself, without the prefix that other ids get.
    EXPECT_EQ(FromStd(files->getApplicationTempPath("")), Caches());
    EXPECT_EQ(FromStd(files->getApplicationTempPath("system")), Caches() + QStringLiteral("/torvu_system"));
    EXPECT_EQ(FromStd(files->getApplicationTempPath("abc")), Caches() + QStringLiteral("/torvu_abc"));
    const std::string resources = files->getApplicationResourcesPath();
    // The firmware path ends with a slash and the experiments path does not, so code that appends
    // a file name must treat the two differently.
    EXPECT_EQ(files->getApplicationFirmwarePath(), resources + "/Firmware/");
    EXPECT_EQ(files->getApplicationExperimentsPath(), resources + "/Experiments");
    // The expected value is read from the environment, so the test run has to have XDG_DATA_HOME
    // set.
    EXPECT_EQ(FromStd(files->getApplicationLegacySupportPath()),
              QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/TORVU/Ostra"));
    EXPECT_EQ(files->getApplicationUserSupportPath(), files->getApplicationSupportPath());
    // The path alone is not enough: the folder must exist by the time it has been asked for.
    EXPECT_TRUE(QFileInfo(FromStd(files->getApplicationUserSupportPath())).isDir());
    EXPECT_EQ(FromStd(files->getApplicationRootFilePath()), QCoreApplication::applicationDirPath());
    // Callers join these with "/" and a name, as the scratch path in the first page image test
    // does. A trailing slash would double the separator.
    for (const std::string& path : {files->getApplicationRootFilePath(), files->getApplicationTempPath("x"),
                                    files->getApplicationSupportPath(), files->getApplicationDocumentsPath("x")})
        EXPECT_NE(path.back(), '/') << path;
}

TEST(FilePathsTest, TheApplicationPathsComeInTheirOrder)
{
    rapidjson::Document document;
    FileManager::getInstance()->getApplicationPaths("abc", document);
    ASSERT_TRUE(document.IsObject());
    const rapidjson::Value& paths = document["paths"];
    const char* keys[] = {"rootFilePath", "htmlFilePath", "resourcePath", "documentsPath",
                          "experimentsPath", "tempPath",  "supportPath",  "localAppPath"};
    // This must stop the test on failure, because the loop below indexes the eight keys by member
    // position and would otherwise run past the array.
    ASSERT_EQ(paths.MemberCount(), 8u);
    int i = 0;
    for (auto it = paths.MemberBegin(); it != paths.MemberEnd(); ++it, ++i)
        EXPECT_STREQ(it->name.GetString(), keys[i]);
    // The id is the plain last folder in the documents path but gets the prefix in the temporary
    // path.
    EXPECT_TRUE(QString::fromUtf8(paths["documentsPath"].GetString()).endsWith(QStringLiteral("/abc")));
    EXPECT_TRUE(QString::fromUtf8(paths["tempPath"].GetString()).endsWith(QStringLiteral("/torvu_abc")));
}

TEST(FilePathsTest, PathComponentsAsTheFolderRulesHaveThem)
{
    struct Case
    {
        std::string path, last, folder, extension;
    };
    // One trailing slash is dropped before splitting, so "/tmp/lock/" gives "lock" in "/tmp". The
    // extension is what follows the last dot of the last component: "gz" for "a/b.tar.gz", nothing
    // for "a.b/c", whose dot is in the folder, and nothing for "/x/.hidden", whose dot starts the
    // name.
    const Case cases[] = {
            {"/tmp/scratch.tiff", "scratch.tiff", "/tmp", "tiff"},
            {"/tmp/lock/", "lock", "/tmp", ""},
            {"/tmp", "tmp", "/", ""},
            {"/", "/", "/", ""},
            {"scratch.tiff", "scratch.tiff", "", "tiff"},
            {"a/b.tar.gz", "b.tar.gz", "a", "gz"},
            {"a.b/c", "c", "a.b", ""},
            {"/x/.hidden", ".hidden", "/x", ""},
            {"", "", "", ""},
    };
    FileManager* files = FileManager::getInstance();
    for (const Case& c : cases) {
        EXPECT_EQ(files->getLastPathComponent(c.path), c.last) << c.path;
        EXPECT_EQ(files->getPathCompoenent(c.path), c.folder) << c.path;
        EXPECT_EQ(files->getFileExtension(c.path), c.extension) << c.path;
    }
}

TEST_F(FilesFixture, CopyMoveRemoveAndCreate)
{
    Write(QStringLiteral("a.txt"), "a");
    Write(QStringLiteral("tree/x/y.txt"), "y");
    Write(QStringLiteral("old.txt"), "old");

    // Copying replaces an existing target, so the source has to be checked before the target is
    // touched. Otherwise this call would cost the old file.
    EXPECT_FALSE(files->copy("", P("old.txt")));
    EXPECT_EQ(ReadFile(Path("old.txt")), QByteArray("old"));
    EXPECT_TRUE(files->copy(P("a.txt"), P("old.txt")));
    EXPECT_EQ(ReadFile(Path("old.txt")), QByteArray("a"));
    // A folder is copied with everything below it, and the target folder is made on the way.
    EXPECT_TRUE(files->copy(P("tree"), P("tree2")));
    EXPECT_EQ(ReadFile(Path("tree2/x/y.txt")), QByteArray("y"));
    EXPECT_FALSE(files->copy(P("missing"), P("c.txt")));
    // Onto itself or into itself: nothing is lost or made.
    EXPECT_FALSE(files->copy(P("old.txt"), P("old.txt")));
    EXPECT_EQ(ReadFile(Path("old.txt")), QByteArray("a"));
    EXPECT_FALSE(files->copy(P("tree"), P("tree/x/copy")));
    EXPECT_FALSE(QFile::exists(Path("tree/x/copy")));
    EXPECT_EQ(ReadFile(Path("tree/x/y.txt")), QByteArray("y"));

    // Unlike copy, move refuses an existing target and leaves the source where it was.
    EXPECT_FALSE(files->move(P("a.txt"), P("old.txt")));
    EXPECT_TRUE(QFile::exists(Path("a.txt")));
    EXPECT_TRUE(files->move(P("a.txt"), P("moved.txt")));
    EXPECT_FALSE(QFile::exists(Path("a.txt")));
    EXPECT_TRUE(files->move(P("tree2"), P("tree3")));
    EXPECT_EQ(ReadFile(Path("tree3/x/y.txt")), QByteArray("y"));

    // Removing what is not there counts as success, so callers need no check beforehand.
    EXPECT_TRUE(files->remove(P("nothing/here")));
    EXPECT_TRUE(files->remove(P("tree3")));
    EXPECT_FALSE(QFile::exists(Path("tree3")));
    // A link to a folder is removed as a link. Following it would empty "tree", which is checked
    // two lines further down.
    ASSERT_EQ(::symlink(Path("tree").toLocal8Bit().constData(), Path("link").toLocal8Bit().constData()), 0);
    EXPECT_TRUE(files->remove(P("link")));
    EXPECT_TRUE(QFile::exists(Path("tree/x/y.txt")));

    EXPECT_TRUE(files->createDirectory(P("new/deep/folder")));
    // An existing folder is success as well, but a plain file in the place of a parent folder, as
    // in the next call, is a failure.
    EXPECT_TRUE(files->createDirectory(P("new/deep/folder")));
    EXPECT_FALSE(files->createDirectory(P("old.txt/sub")));
}

TEST_F(FilesFixture, RemovingAFolderTakesNamesThatAreNoUtf8AndLeavesWhatLinksPointAt)
{
    Write(QStringLiteral("outside/kept.txt"), "kept");
    Write(QStringLiteral("box/sub/plain.txt"), "p");
    // As an archive may unpack it: a name with a byte that is no UTF-8.
    const std::string odd = P("box/sub") + "/experiment.j\xdc\x5con";
    // The name goes to the system as raw bytes. In UTF-8 the byte 0xDC needs a continuation byte
    // after it and 0x5C is none, so a path converted to QString and back would not name this file
    // any more.
    const int fd = ::open(odd.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // This link leads out of the folder being removed. The removal has to unlink it and must not
    // descend into it.
    ASSERT_EQ(::symlink(Path("outside").toLocal8Bit().constData(), (P("box") + "/link").c_str()), 0);

    EXPECT_TRUE(files->remove(P("box")));
    struct stat info;
    // lstat does not follow links, so it looks at the name itself. A folder can be removed only
    // when it is empty, so its absence also shows that the oddly named file went.
    EXPECT_NE(::lstat(P("box").c_str(), &info), 0);
    EXPECT_EQ(ReadFile(Path("outside/kept.txt")), QByteArray("kept"));
}

TEST_F(FilesFixture, WriteReplacesWholeAndKeepsTheModeAppendAdds)
{
    EXPECT_TRUE(files->write(P("w.txt"), "first"));
    // 0640 differs from the usual 0644 of a new file, so a write that swaps in a fresh file
    // without carrying the mode over would be noticed.
    ASSERT_EQ(::chmod(Path("w.txt").toLocal8Bit().constData(), 0640), 0);
    EXPECT_TRUE(files->write(P("w.txt"), "second"));
    EXPECT_EQ(ReadFile(Path("w.txt")), QByteArray("second"));
    EXPECT_EQ(Mode(Path("w.txt")), 0640u);
    EXPECT_TRUE(files->append(P("w.txt"), "+more"));
    EXPECT_EQ(ReadFile(Path("w.txt")), QByteArray("second+more"));
    // Appending to a missing file creates it.
    EXPECT_TRUE(files->append(P("fresh.txt"), "made"));
    EXPECT_EQ(ReadFile(Path("fresh.txt")), QByteArray("made"));
    // Parent folders are not made here, in contrast to saving a screenshot, which creates "shots"
    // in the next test.
    EXPECT_FALSE(files->write(P("no/folder/w.txt"), "x"));
    // Just w.txt and fresh.txt may remain. Hidden names are counted too, so a leftover temporary
    // file would show, also from the failed write.
    EXPECT_EQ(QDir(mDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(FilesFixture, OnlyDataUrlsAreWritten)
{
    Write(QStringLiteral("secret.txt"), "secret");
    const std::string fileUrl = S(QUrl::fromLocalFile(Path("secret.txt")).toString());
    struct Case
    {
        std::string url;
        bool ok;
        QByteArray bytes;
    };
    // The scheme and the marker are matched without regard to case, and a space inside the payload
    // is skipped. The file and http rows contain "base64," as well, so a check for the marker
    // alone would let them through; the scheme has to be "data".
    const Case cases[] = {
            {"data:image/png;base64,aGVsbG8=", true, "hello"},
            {"DATA:text/plain;BASE64,aGVs bG8=", true, "hello"},
            {"data:text/plain;base64,@@@@", false, ""},
            {"file://" + S(Path("secret.txt")) + "?base64,x", false, ""},
            {fileUrl, false, ""},
            {"http://example.invalid/x.png?base64,", false, ""},
    };
    for (const Case& c : cases) {
        // Both targets are removed first, so a file from the previous row cannot pass for the
        // result of this one.
        QFile::remove(Path("shots/s.png"));
        QFile::remove(Path("append.bin"));
        // The answer is true for refused rows too. Whether something was written can be seen from
        // the file alone.
        EXPECT_TRUE(files->saveScreenshotToDisk(c.url, P("shots/s.png"))) << c.url;
        EXPECT_EQ(ReadFile(Path("shots/s.png")), c.bytes) << c.url;
        EXPECT_EQ(QFile::exists(Path("shots/s.png")), c.ok) << c.url;
        // appendBase64 looks for the marker in lower case, so the upper-case row is saved as a
        // screenshot but refused here. The row without a marker in either spelling is skipped.
        if (c.url.find("base64,") != std::string::npos || c.url.find("BASE64,") != std::string::npos) {
            const bool lower = c.url.find("base64,") != std::string::npos;
            EXPECT_EQ(files->appendBase64(P("append.bin"), c.url), c.ok && lower) << c.url;
        }
    }
    EXPECT_FALSE(files->appendBase64(P("append.bin"), "not a data url"));
    // The last table row leaves no append.bin, so these two calls start from nothing. Each piece
    // is decoded by itself, padding included: "YQ==" is "a" and "Yg==" is "b", which makes "ab".
    EXPECT_TRUE(files->appendBase64(P("append.bin"), "data:;base64,YQ=="));
    EXPECT_TRUE(files->appendBase64(P("append.bin"), "data:;base64,Yg=="));
    EXPECT_EQ(ReadFile(Path("append.bin")), QByteArray("ab"));
}

TEST_F(FilesFixture, ListingPutsFoldersFirstThenFilesByBytesWithoutHiddenNames)
{
    Write(QStringLiteral("list/b"), "");
    Write(QStringLiteral("list/A.txt"), "");
    Write(QStringLiteral("list/.hidden"), "");
    QDir().mkpath(Path("list/Z"));
    // The target does not exist, so this entry can be classed neither as a file nor as a folder.
    ASSERT_EQ(::symlink("/nonexistent/target", Path("list/dangling").toLocal8Bit().constData()), 0);
    rapidjson::Document document;
    files->getFolderContents(P("list"), document);
    const std::string base = P("list");
    // The folder comes first although "Z" sorts after "A.txt". The files follow by byte value, 'A'
    // (0x41) before 'b' (0x62). The dangling link is left out.
    EXPECT_EQ(Serialized(document), "[{\"filename\":\"Z\",\"filePath\":\"" + base + "/Z\",\"type\":\"folder\"},"
                                    "{\"filename\":\"A.txt\",\"filePath\":\"" + base + "/A.txt\",\"type\":\"file\"},"
                                    "{\"filename\":\"b\",\"filePath\":\"" + base + "/b\",\"type\":\"file\"}]");
    // The adapter's own listing still holds the dangling link, without a "type" key, which makes
    // four entries: Z, A.txt, b and dangling. Code that uses this list directly must not assume
    // the key is there.
    const std::vector<FolderEntry> raw = FileAdapter::getInstance()->getFolderContents(P("list"));
    ASSERT_EQ(raw.size(), 4u);
    EXPECT_EQ(raw[3].at("filename"), "dangling");
    EXPECT_EQ(raw[3].count("type"), 0u);
    // The document still holds the previous listing, so a missing folder has to replace it with an
    // empty array.
    files->getFolderContents(P("missing"), document);
    EXPECT_EQ(Serialized(document), "[]");
}

TEST_F(FilesFixture, ImagesAsDataUrls)
{
    QImage image(2, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(Path("pic.GIF.bmp"), "BMP"));
    // The copy holds BMP bytes under a .GIF name, so reading it as an image has to go by content
    // and not by suffix.
    ASSERT_TRUE(QFile::copy(Path("pic.GIF.bmp"), Path("pic.GIF")));
    Write(QStringLiteral("anim.gif"), "GIF89a-bytes");

    // These bytes are no decodable image. Getting them back unchanged shows that a ".gif" file is
    // passed through without being decoded.
    EXPECT_EQ(files->readImageDataBase64(P("anim.gif")), "data:image/gif;base64," + QByteArray("GIF89a-bytes").toBase64().toStdString());
    // A missing file gives the prefix with an empty payload, so callers cannot detect failure by
    // testing for an empty string.
    EXPECT_EQ(files->readImageDataBase64(P("missing.gif")), "data:image/gif;base64,");
    EXPECT_EQ(files->readImageDataBase64(P("missing.png")), "data:image/png;base64,");
    EXPECT_EQ(files->readImageDataBase64(P("anim.txt")), "data:image/png;base64,");
    // ".GIF" is not ".gif": the image is re-encoded as PNG.
    const std::string url = files->readImageDataBase64(P("pic.GIF"));
    const std::string head = "data:image/png;base64,";
    // This has to hold before the prefix is cut off below, since substr throws when the start lies
    // beyond the end of the string.
    ASSERT_EQ(url.compare(0, head.size(), head), 0);
    QImage back;
    ASSERT_TRUE(back.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(url.substr(head.size()))), "PNG"));
    EXPECT_EQ(back.size(), QSize(2, 3));
}

TEST_F(FilesFixture, JSONContentsAnswerTrueWhenTheTextDoesNotParse)
{
    rapidjson::Document document;
    // The result reports a parse error, not success: false comes with a filled document, true with
    // text that could not be read.
    EXPECT_FALSE(files->getJSONContents("{\"a\":1}", document));
    EXPECT_TRUE(document.IsObject());
    EXPECT_TRUE(files->getJSONContents("{oops", document));
}

TEST_F(FilesFixture, PermissionsFromOctalText)
{
    Write(QStringLiteral("p.txt"), "p");
    // The text is read as octal, so "600" means 0600, which is 384 in decimal.
    EXPECT_TRUE(files->setFilePermissions(P("p.txt"), "600"));
    EXPECT_EQ(Mode(Path("p.txt")), 0600u);
    // "8" is no octal digit, "77777" lies above 07777, and empty, non-numeric or negative text is
    // refused too. The check after the loop shows that refused text leaves the mode alone.
    for (const char* bad : {"", "8", "abc", "77777", "-1"})
        EXPECT_FALSE(files->setFilePermissions(P("p.txt"), bad)) << bad;
    EXPECT_EQ(Mode(Path("p.txt")), 0600u);
    EXPECT_FALSE(files->setFilePermissions(P("missing"), "600"));
}

TEST_F(FilesFixture, TheImageNameOfAPage)
{
    struct Case
    {
        QByteArray html;
        std::string name;
    };
    // The name runs from after "EPUB/images/" to "?r=" or, without that, to the closing ");". In
    // the third row "?r=1" lies behind the closing bracket and is ignored. Only the first
    // background url counts, it must be closed, and the space after the colon is required.
    const Case cases[] = {
            {"<div style=\"background-image: url(EPUB/images/photo1.png?r=12);\">", "photo1.png"},
            {"<div style=\"background-image: url(EPUB/images/p.png);\">", "p.png"},
            {"background-image: url(x/EPUB/images/a.png); EPUB/images/b.png?r=1", "a.png"},
            {"background-image: url(other/a.png); then EPUB/images/late.png", ""},
            {"background-image: url(EPUB/images/a.png", ""},
            {"background-image:url(EPUB/images/a.png);", ""},
            {"", ""},
    };
    for (const Case& c : cases) {
        Write(QStringLiteral("page.html"), c.html);
        EXPECT_EQ(files->parsePageHtmlForImageName(P("page.html")), c.name) << c.html.toStdString();
    }
}

TEST_F(FilesFixture, TheFirstPageImageComesFromTheCoverElseFromTheFirstPage)
{
    // The lookup follows a chain: the contents list names page_0.html, the page's background names
    // bg.png, and that entry is unpacked.
    ASSERT_TRUE(ZipTest::MakeArchive(Path("book.zip"), R"({"entries": [
        {"name": "EPUB/config/toc.json", "data": "{\"tableOfContents\": [{\"htmlFile\": \"page_0.html\"}]}"},
        {"name": "EPUB/html/page_0.html", "data": "<p style=\"background-image: url(EPUB/images/bg.png?r=3);\">"},
        {"name": "EPUB/images/bg.png", "data": "image bytes"}]})"));
    // An image found through the first page lands in the session's scratch folder and not in the
    // destination passed in. A cover, tested below, goes under the destination.
    const std::string scratch = files->getApplicationTempPath("s1") + "/torvu/findImage/";
    EXPECT_EQ(files->getFirstPageHtmlForEpubAtPath("s1", P("book.zip"), P("toc")), "EPUB/html/page_0.html");
    EXPECT_EQ(files->unzipFirstPageImageForEpubAtPath("s1", P("book.zip"), P("dest")), scratch + "EPUB/images/bg.png");
    EXPECT_EQ(ReadFile(FromStd(scratch + "EPUB/images/bg.png")), QByteArray("image bytes"));

    ASSERT_TRUE(ZipTest::MakeArchive(Path("cover.zip"), R"({"entries": [
        {"name": "EPUB/covers/c.jpg", "data": "cover"}]})"));
    EXPECT_EQ(files->unzipFirstPageImageForEpubAtPath("s1", P("cover.zip"), P("dest")), P("dest/EPUB/covers/c.jpg"));

    struct Case
    {
        const char* toc;
        std::string html;
    };
    // An empty list, an entry without "htmlFile", a wrong kind of value and broken JSON all give
    // an empty name. The last row is joined to "EPUB/html/" as it stands, so the page lookup does
    // not filter it and the unpacking step has to refuse it.
    const Case cases[] = {{"{\"tableOfContents\": []}", ""},
                          {"{\"tableOfContents\": [{\"other\": 1}]}", ""},
                          {"{\"tableOfContents\": {}}", ""},
                          {"[1]", ""},
                          {"not json", ""},
                          {"{\"tableOfContents\": [{\"htmlFile\": \"../../x.html\"}]}", "EPUB/html/../../x.html"}};
    QList<QPair<QString, QByteArray>> archives;
    for (const Case& c : cases) {
        // The contents list is itself JSON text inside a JSON layout. Building the entry as an
        // object gets its quotes escaped.
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), QStringLiteral("EPUB/config/toc.json"));
        entry.insert(QStringLiteral("data"), QString::fromUtf8(c.toc));
        const QByteArray layout =
                "{\"entries\": [" + QJsonDocument(entry).toJson(QJsonDocument::Compact) + "]}";
        // The name uses the count before appending, so the first archive is t0.zip and archives[i]
        // belongs to cases[i] in the loop below.
        archives.append(qMakePair(Path("t%1.zip").arg(archives.size()), layout));
    }
    ASSERT_TRUE(ZipTest::MakeArchives(archives));
    for (int i = 0; i < archives.size(); ++i) {
        const Case& c = cases[i];
        const std::string archive = S(archives[i].first);
        EXPECT_EQ(files->getFirstPageHtmlForEpubAtPath("s1", archive, P("toc2")), c.html) << c.toc;
        // A page outside the archive's folders is never unpacked.
        EXPECT_EQ(files->unzipFirstPageImageForEpubAtPath("s1", archive, P("dest2")), "") << c.toc;
    }
    EXPECT_EQ(files->getFirstPageHtmlForEpubAtPath("s1", P("missing.zip"), P("toc3")), "");
}

TEST_F(FilesFixture, SessionsKeepTheirAdapterAndShareTheZipProgress)
{
    // The same id gives the same adapter again, another id gives a different one, and neither is
    // the process-wide instance.
    FileAdapter* a = files->getFileAdapterForSessionId("one");
    EXPECT_EQ(files->getFileAdapterForSessionId("one"), a);
    EXPECT_NE(files->getFileAdapterForSessionId("two"), a);
    EXPECT_NE(a, FileAdapter::getInstance());
    Write(QStringLiteral("src/f"), "f");
    ASSERT_TRUE(files->zipFileAtPath("one", P("src"), P("z.zip")));
    // The archive was made under "one" but the progress is asked for under "two", so the value is
    // shared between sessions.
    EXPECT_DOUBLE_EQ(files->getZipProgress("two"), 1.0);
    EXPECT_FALSE(files->unzipFileAtPath("one", P("missing.zip"), P("dest")));
    EXPECT_FALSE(QFile::exists(Path("dest")));
}

TEST_F(FilesFixture, OnlyWebMailAndShippedFilesAreOpened)
{
    RecordingUrlOpener opener;
    // The adapter is handed a pointer to a local object, so it has to be reset before the test
    // ends.
    FileAdapter::setUrlOpener(&opener);
    Write(QStringLiteral("res/www/index.html"), "page");
    Write(QStringLiteral("outside.desktop"), "[Desktop Entry]");
    ASSERT_EQ(::symlink(Path("outside.desktop").toLocal8Bit().constData(),
                        Path("res/www/escape.desktop").toLocal8Bit().constData()),
              0);
    {
        OstraTest::ResourcesFolderSetting setting(Path("res"));
        struct Case
        {
            std::string url;
            bool opened;
        };
        // Web and mail addresses pass by scheme. A file passes only if it really lies in the
        // shipped folder: "res/www/../../outside.desktop" resolves to "outside.desktop", and
        // escape.desktop is inside by name but links outside, so comparing unresolved path
        // prefixes would be wrong.
        const Case cases[] = {
                {"https://example.org/help", true},
                {"http://example.org", true},
                {"mailto:someone@example.org", true},
                {S(QUrl::fromLocalFile(Path("res/www/index.html")).toString()), true},
                {S(QUrl::fromLocalFile(Path("outside.desktop")).toString()), false},
                {S(QUrl::fromLocalFile(Path("res/www/escape.desktop")).toString()), false},
                {S(QUrl::fromLocalFile(Path("res/www/../../outside.desktop")).toString()), false},
                {"file:///etc/passwd", false},
                {"javascript:alert(1)", false},
                {"ftp://example.org/x", false},
                {"", false},
        };
        for (const Case& c : cases) {
            // The opener keeps its list across rows, so the growth is compared and not the total.
            const size_t before = opener.Opened().size();
            files->openUrl(c.url);
            EXPECT_EQ(opener.Opened().size(), before + (c.opened ? 1 : 0)) << c.url;
        }
    }
    FileAdapter::setUrlOpener(nullptr);
}

class RecordingPrintHost : public IPrintHost
{
public:
    void printDocument(const std::string& html) override { printed.push_back(html); }
    std::vector<std::string> printed;
};

TEST_F(FilesFixture, PrintingGoesToTheInstalledHostAndAnswersTrueWithout)
{
    // Without a host the call still answers true, so the result does not tell whether anything was
    // printed.
    EXPECT_TRUE(files->printDocument("<p>none</p>"));
    RecordingPrintHost host;
    FileAdapter::setPrintHost(&host);
    EXPECT_TRUE(files->printDocument("<p>x</p>"));
    FileAdapter::setPrintHost(nullptr);
    // Exactly one entry: the text sent before the host was installed is not kept and delivered
    // later.
    EXPECT_EQ(host.printed, std::vector<std::string>{"<p>x</p>"});
}

// The flag file and the settings live outside the temporary folder and are shared between tests,
// so they are cleared before and after each one.
class OutdatedLabsFixture : public FilesFixture
{
protected:
    void SetUp() override
    {
        // A flag left from an earlier run would make the removal do nothing.
        QFile::remove(InfoPath());
        ZSettings settings(QSettings::UserScope);
        settings.setValue(QStringLiteral("Files/OutdatedLabFolder"), QStringLiteral("Course"));
        // The leading space is part of the file names and must survive storing and reading. The
        // third name climbs out of the course folder and must not be followed.
        settings.setValue(QStringLiteral("Files/OutdatedLabNames"),
                          QStringList{QStringLiteral(" 1A First.otklab"), QStringLiteral(" 2B Second.otklab"),
                                      QStringLiteral("../escape.otklab")});
    }
    void TearDown() override
    {
        ZSettings settings(QSettings::UserScope);
        settings.remove(QStringLiteral("Files"));
        QFile::remove(InfoPath());
    }
    static QString InfoPath() { return OstraTest::SupportFolder() + QStringLiteral("/.ZQinfo.json"); }
};

TEST_F(OutdatedLabsFixture, TheNamedWorkbooksGoOnceAndTheFlagIsTheUsersOwn)
{
    Write(QStringLiteral("res/Experiments/Course/ 1A First.otklab"), "old");
    Write(QStringLiteral("res/Experiments/Course/ 3C Kept.otklab"), "kept");
    // Seen from the course folder, this is the file that the configured "../escape.otklab" points
    // at. It has to stay although the settings name it.
    Write(QStringLiteral("res/Experiments/escape.otklab"), "not ours");
    OstraTest::ResourcesFolderSetting setting(Path("res"));

    EXPECT_TRUE(files->removeOldKVExperiments());
    EXPECT_FALSE(QFile::exists(Path("res/Experiments/Course/ 1A First.otklab")));
    EXPECT_TRUE(QFile::exists(Path("res/Experiments/Course/ 3C Kept.otklab")));
    EXPECT_TRUE(QFile::exists(Path("res/Experiments/escape.otklab")));
    EXPECT_EQ(ReadFile(InfoPath()), QByteArray("{\"oldKVRemoved\":true}"));
    // 0022 covers the write bits of group and others; neither may be set on the flag file.
    EXPECT_EQ(Mode(InfoPath()) & 0022u, 0u);

    // Done once: a workbook that appears later stays.
    Write(QStringLiteral("res/Experiments/Course/ 2B Second.otklab"), "new copy");
    EXPECT_TRUE(files->removeOldKVExperiments());
    EXPECT_TRUE(QFile::exists(Path("res/Experiments/Course/ 2B Second.otklab")));
}

TEST_F(OutdatedLabsFixture, AnyOtherFlagValueCountsAsNotDone)
{
    // A string is not the boolean true, so the removal runs again. The unrelated member has to
    // survive when the flag is rewritten.
    ASSERT_TRUE(WriteFile(InfoPath(), "{\"oldKVRemoved\":\"yes\",\"other\":1}"));
    Write(QStringLiteral("res/Experiments/Course/ 1A First.otklab"), "old");
    OstraTest::ResourcesFolderSetting setting(Path("res"));
    EXPECT_TRUE(files->removeOldKVExperiments());
    EXPECT_FALSE(QFile::exists(Path("res/Experiments/Course/ 1A First.otklab")));
    EXPECT_EQ(ReadFile(InfoPath()), QByteArray("{\"oldKVRemoved\":true,\"other\":1}"));
}

// Runs without the fixture, so no workbook names are configured. The answer is still true, but no
// flag is written, so a later run with names configured is not taken as done.
TEST(OutdatedLabsTest, WithoutConfigurationNothingIsRemovedOrWritten)
{
    const QString info = OstraTest::SupportFolder() + QStringLiteral("/.ZQinfo.json");
    QFile::remove(info);
    EXPECT_TRUE(FileManager::getInstance()->removeOldKVExperiments());
    EXPECT_FALSE(QFile::exists(info));
}

} // namespace
