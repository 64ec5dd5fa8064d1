/*
 * Exercises packing, unpacking, single-entry extraction, cover lookup and clean-up of leftover
 * temporaries against real files in a temporary folder. Tests either write a source tree with
 * Write and pack it, or have MakeArchive build an archive from a JSON layout, including forms the
 * packer itself would not write, such as damaged checksums. Results are then checked from outside:
 * ReadBack lists an archive and ReadFile compares bytes on disk. The completion fraction is state
 * kept between calls, so a test reads it right after the call it belongs to.
 */
#include "Zip/ZipFixture.h"
#include "Zip/ZipTestSupport.h"

#include "Zip/ZipManager.h"

#include "Settings/ZSettings.h"
#include "System/ZFileSave.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

using OstraTest::ReadFile;
using OstraTest::WriteFile;
using ZipTest::Names;
using ZipTest::ReadBack;
using ZipTest::ZipFixture;

std::string S(const QString& text)
{
    return text.toStdString();
}

TEST_F(ZipFixture, PackedEntriesAreDeflatedWithTheirBytesHiddenAndEmptyFilesIncluded)
{
    const QByteArray big(200000, 'x');
    Write(QStringLiteral("EPUB/config/main.xml"), "<main/>");
    Write(QStringLiteral("EPUB/html/page_0.html"), big);
    Write(QStringLiteral("EPUB/empty.txt"), "");
    Write(QStringLiteral("EPUB/.hidden"), "h");
    // A chain of folders without files: the expected names below hold nothing for it, so folders
    // alone do not become entries.
    QDir().mkpath(Path("EPUB/nothing/inside"));

    ASSERT_TRUE(Zip()->zipFileAtPath(S(Path("EPUB")), S(Path("plain.zip"))));
    const QJsonObject listing = ReadBack(Path("plain.zip"));
    // The order matters as well as the names: the indexes used below rely on it, with 0 for
    // .hidden, 2 for empty.txt and 3 for page_0.html.
    EXPECT_EQ(Names(listing), (QStringList{QStringLiteral("EPUB/.hidden"), QStringLiteral("EPUB/config/main.xml"),
                                           QStringLiteral("EPUB/empty.txt"), QStringLiteral("EPUB/html/page_0.html")}));
    // A missing key would give an undefined value, for which isNull() is false, so this also fails
    // when the listing could not be made.
    EXPECT_TRUE(listing.value(QStringLiteral("bad")).isNull());
    // 8 is the ZIP format's number for deflate; a stored entry would have 0.
    for (const QJsonValue& type : listing.value(QStringLiteral("types")).toArray())
        EXPECT_EQ(type.toInt(), 8);
    // An empty file deflates to a non-zero size, so it comes back as a file.
    EXPECT_GT(listing.value(QStringLiteral("sizes")).toArray().at(2).toInt(), 0);
    // The contents travel as base64 because JSON strings cannot carry arbitrary bytes.
    const QJsonArray data = listing.value(QStringLiteral("data")).toArray();
    EXPECT_EQ(QByteArray::fromBase64(data.at(0).toString().toLatin1()), QByteArray("h"));
    EXPECT_EQ(QByteArray::fromBase64(data.at(3).toString().toLatin1()), big);

    ASSERT_TRUE(Zip()->unzipFileAtPath(S(Path("plain.zip")), S(Path("out"))));
    EXPECT_TRUE(QFileInfo(Path("out/EPUB/empty.txt")).isFile());
    EXPECT_EQ(ReadFile(Path("out/EPUB/html/page_0.html")), big);
}

TEST_F(ZipFixture, ASingleFileIsOneEntryNamedByItsLastComponent)
{
    // The parent folders must not show up in the entry's name: some/folder/b.txt becomes b.txt.
    Write(QStringLiteral("some/folder/b.txt"), "bee");
    ASSERT_TRUE(Zip()->zipFileAtPath(S(Path("some/folder/b.txt")), S(Path("one.zip"))));
    EXPECT_EQ(Names(ReadBack(Path("one.zip"))), QStringList{QStringLiteral("b.txt")});
}

TEST_F(ZipFixture, AnEmptyFolderGivesAnArchiveWithoutEntries)
{
    QDir().mkpath(Path("empty/sub"));
    ASSERT_TRUE(Zip()->zipFileAtPath(S(Path("empty")), S(Path("none.zip"))));
    const QJsonObject listing = ReadBack(Path("none.zip"));
    // An empty listing object would yield no names either, so it has to be ruled out before the
    // next check means anything.
    ASSERT_FALSE(listing.isEmpty());
    EXPECT_TRUE(Names(listing).isEmpty());
}

TEST_F(ZipFixture, AMissingSourceWritesNothingAndLeavesTheFractionAtZero)
{
    Write(QStringLiteral("keep.zip"), "old");
    // A missing source counts as success, so a caller cannot tell from the result alone that no
    // archive was written.
    EXPECT_TRUE(Zip()->zipFileAtPath(S(Path("missing")), S(Path("new.zip"))));
    EXPECT_FALSE(QFile::exists(Path("new.zip")));
    EXPECT_DOUBLE_EQ(Zip()->getZipCompletionPercentage(), 0.0);
    // The same call with an existing target: the old file must survive, neither truncated nor
    // removed.
    EXPECT_TRUE(Zip()->zipFileAtPath(S(Path("missing")), S(Path("keep.zip"))));
    EXPECT_EQ(ReadFile(Path("keep.zip")), QByteArray("old"));
}

TEST_F(ZipFixture, TheNextStartClearsTheFoldersThatSavesWorkedIn)
{
    const QString key = QStringLiteral("Files/TemporaryFolders");
    Write(QStringLiteral("EPUB/config/main.xml"), "<main/>");
    // A folder an earlier run saved into, where it was killed.
    Write(QStringLiteral("earlier/.lab.otklab.zip-00c0ffee00c0ffee"), "PK half an archive");
    Write(QStringLiteral("earlier/notes.txt"), "the user's");
    {
        ZSettings settings(QSettings::UserScope);
        // Seeded before the saves below, since setValue replaces the whole list and would drop a
        // folder they had recorded. "gone" is never created, so the clean-up also meets a
        // remembered folder that no longer exists.
        settings.setValue(key, QStringList{Path("earlier"), Path("gone")});
    }
    // One this run saves into, and a save under way in it.
    ASSERT_TRUE(QDir().mkpath(Path("now")));
    ASSERT_TRUE(Zip()->zipFileAtPath(S(Path("EPUB")), S(Path("now/lab.zip"))));
    ZFileSave running(S(Path("now/other.zip")), "zip");
    ASSERT_TRUE(running.Open());
    // Named like a temporary but owned by no running save, so it has to go although its neighbour
    // in the same folder must stay.
    Write(QStringLiteral("now/.old.zip.zip-00c0ffee00c0ffee"), "PK half an archive");

    // One leftover in "earlier" and one in "now"; the temporary of the open save is not counted.
    EXPECT_EQ(ZipManager::removeStaleTemporaries(), 2);
    EXPECT_EQ(QDir(Path("earlier")).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("notes.txt")});
    EXPECT_EQ(QDir(Path("now")).entryList(QDir::Files | QDir::Hidden).size(), 2) << "the archive and the save under way";
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(running.TemporaryPath())));
    {
        ZSettings settings(QSettings::UserScope);
        // filter() keeps the strings that contain the path, so other folders in the list do not
        // affect the check.
        EXPECT_EQ(settings.value(key).toStringList().filter(Path("earlier")), QStringList())
                << "cleared once, forgotten";
        EXPECT_EQ(settings.value(key).toStringList().filter(Path("now")).size(), 1)
                << "this run's folders are remembered on";
    }
    running.Discard();
}

TEST_F(ZipFixture, EachListedEntryAdvancesTheFractionAndOnlySuccessReachesOne)
{
    // The entry that fails keeps the fraction at the entries done before it.
    struct Case
    {
        // Index of the entry whose checksum is damaged, or -1 for an intact archive.
        int failing;
        double fraction;
        bool ok;
    };
    // With four entries each one adds a quarter: when index 2 fails, a and b are done, which gives
    // 0.5. The intact archive must come last because the cases share one destination: its out/d
    // would otherwise make the later checks for a missing file fail.
    const Case cases[] = {{0, 0.0, false}, {1, 0.25, false}, {2, 0.5, false}, {3, 0.75, false}, {-1, 1.0, true}};
    QList<QPair<QString, QByteArray>> archives;
    for (const Case& c : cases) {
        // The closing brace is left off so that the flipcrc key can still be appended; the brace
        // follows after that.
        QByteArray layout = R"({"entries": [{"name": "a", "data": "aa"}, {"name": "b", "data": "bb"},
                             {"name": "c", "data": "cc"}, {"name": "d", "data": "dd"}])";
        if (c.failing >= 0)
            layout += ", \"flipcrc\": " + QByteArray::number(c.failing);
        layout += "}";
        // Adding 1 keeps the names free of a minus sign: -1 gives four0.zip and 2 gives four3.zip.
        archives.append(qMakePair(Path("four%1.zip").arg(c.failing + 1), layout));
    }
    ASSERT_TRUE(ZipTest::MakeArchives(archives));
    for (const Case& c : cases) {
        const QString archive = Path("four%1.zip").arg(c.failing + 1);
        EXPECT_EQ(Zip()->unzipFileAtPath(S(archive), S(Path("out"))), c.ok) << c.failing;
        EXPECT_DOUBLE_EQ(Zip()->getZipCompletionPercentage(), c.fraction) << c.failing;
        EXPECT_EQ(QFile::exists(Path("out/d")), c.ok) << c.failing;
    }
}

TEST_F(ZipFixture, APollerSeesOnlyQuartersAndEndsAtOne)
{
    QByteArray layout = R"({"entries": [)";
    // Builds f0 to f3, each 25000 copies of one letter from a to d, so that the entries are of
    // equal size and the poller has some work to overlap with.
    for (int i = 0; i < 4; ++i)
        layout += (i ? "," : "") + QByteArray(R"({"name": "f)") + QByteArray::number(i) + R"(", "data": ")"
                + QByteArray(25000, char('a' + i)) + "\"}";
    layout += "]}";
    ASSERT_TRUE(ZipTest::MakeArchive(Path("four.zip"), layout));
    std::atomic<bool> running{true};
    // Only the poller touches the set until join() returns, so it needs no lock.
    std::set<double> seen;
    std::thread poller([&] {
        while (running)
            seen.insert(Zip()->getZipCompletionPercentage());
    });
    // The result is kept and asserted only after the join: a failing ASSERT returns from the test,
    // and destroying a thread that is still joinable ends the whole program.
    const bool ok = Zip()->unzipFileAtPath(S(Path("four.zip")), S(Path("out")));
    running = false;
    poller.join();
    ASSERT_TRUE(ok);
    // Exact comparison works because quarters have exact binary representations. The poller may
    // miss some of the values, so the test does not demand that each one was seen.
    for (double value : seen)
        EXPECT_TRUE(value == 0.0 || value == 0.25 || value == 0.5 || value == 0.75 || value == 1.0) << value;
    EXPECT_DOUBLE_EQ(Zip()->getZipCompletionPercentage(), 1.0);
}

TEST_F(ZipFixture, PythonArchivesUnpackWithFolderEntriesAndStoredEmptyFilesAsFolders)
{
    // The layout mixes stored and deflated entries and never lists EPUB/deep or EPUB/deep/er, so
    // the reader has to create missing parent folders itself.
    ASSERT_TRUE(ZipTest::MakeArchive(Path("py.zip"), R"({"entries": [
        {"name": "EPUB/", "stored": true}, {"name": "EPUB/covers/"}, {"name": "EPUB/stored-empty", "stored": true},
        {"name": "EPUB/text.txt", "data": "hello"}, {"name": "EPUB/deep/er/file", "data": "deep", "stored": true}]})"));
    ASSERT_TRUE(Zip()->unzipFileAtPath(S(Path("py.zip")), S(Path("out"))));
    // A deflated entry whose name ends in "/" is a folder too.
    EXPECT_TRUE(QFileInfo(Path("out/EPUB/covers")).isDir());
    // A compressed size of 0 is taken for a folder.
    EXPECT_TRUE(QFileInfo(Path("out/EPUB/stored-empty")).isDir());
    EXPECT_EQ(ReadFile(Path("out/EPUB/text.txt")), QByteArray("hello"));
    EXPECT_EQ(ReadFile(Path("out/EPUB/deep/er/file")), QByteArray("deep"));
    // Nothing of the work folder stays beside the destination.
    EXPECT_EQ(QDir(mDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("out"), QStringLiteral("py.zip")}));
}

TEST_F(ZipFixture, EntryNamesAreBytesAndALaterEntryOfTheSameNameWins)
{
    // The replace pair is in hex and turns "-QQ" into "-" followed by the bytes ff fe, which are
    // not valid UTF-8 and so cannot be written in the JSON. Both sides are three bytes long, so no
    // offset or length in the archive shifts.
    ASSERT_TRUE(ZipTest::MakeArchive(Path("twice.zip"), R"({"entries": [{"name": "a.txt", "data": "first"},
        {"name": "a.txt", "data": "second, longer"}, {"name": "d-QQ/f-QQ", "data": "raw"}],
        "replace": ["2d5151", "2dfffe"]})"));
    ASSERT_TRUE(Zip()->unzipFileAtPath(S(Path("twice.zip")), S(Path("out"))));
    EXPECT_EQ(ReadFile(Path("out/a.txt")), QByteArray("second, longer"));
    const std::string folder = S(Path("out")) + "/d-\xff\xfe";
    const std::string raw = folder + "/f-\xff\xfe";
    // The temporary folder cannot remove names that are not UTF-8 itself.
    struct RemoveRaw
    {
        // These refer to the strings above, which outlive this object because they are declared
        // earlier. The destructor also runs when an ASSERT below leaves the test early.
        const std::string& file;
        const std::string& folder;
        ~RemoveRaw()
        {
            // The file goes first because rmdir removes only an empty folder.
            std::remove(file.c_str());
            ::rmdir(folder.c_str());
        }
    } removeRaw{raw, folder};
    // Opened by its raw bytes, since a round trip through QString would not keep a name that is
    // not UTF-8.
    FILE* file = std::fopen(raw.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Zero-filled and larger than the three bytes expected, so the text is terminated for the
    // string comparison.
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 3u);
    std::fclose(file);
    EXPECT_EQ(std::string(bytes), "raw");
}

TEST_F(ZipFixture, UnpackingOverATreeReplacesNamedFilesAndKeepsTheRest)
{
    Write(QStringLiteral("dest/EPUB/a.txt"), "old a");
    Write(QStringLiteral("dest/EPUB/mine.txt"), "mine");
    // A folder with something in it stands where the archive has a file, so replacing it takes
    // more than overwriting or removing an empty folder.
    QDir().mkpath(Path("dest/EPUB/b.txt/was-a-folder"));
    ASSERT_TRUE(ZipTest::MakeArchive(Path("m.zip"), R"({"entries": [{"name": "EPUB/a.txt", "data": "new a"},
        {"name": "EPUB/b.txt", "data": "b"}]})"));
    ASSERT_TRUE(Zip()->unzipFileAtPath(S(Path("m.zip")), S(Path("dest"))));
    EXPECT_EQ(ReadFile(Path("dest/EPUB/a.txt")), QByteArray("new a"));
    EXPECT_EQ(ReadFile(Path("dest/EPUB/b.txt")), QByteArray("b"));
    EXPECT_EQ(ReadFile(Path("dest/EPUB/mine.txt")), QByteArray("mine"));
}

TEST_F(ZipFixture, ALinkInTheDestinationIsReplacedNotFollowed)
{
    Write(QStringLiteral("elsewhere/x.txt"), "outside");
    QDir().mkpath(Path("dest"));
    // Following this link would send EPUB/x.txt to elsewhere/x.txt and overwrite the file outside
    // the destination.
    ASSERT_EQ(::symlink(Path("elsewhere").toLocal8Bit().constData(), Path("dest/EPUB").toLocal8Bit().constData()), 0);
    ASSERT_TRUE(ZipTest::MakeArchive(Path("l.zip"), R"({"entries": [{"name": "EPUB/x.txt", "data": "inside"}]})"));
    ASSERT_TRUE(Zip()->unzipFileAtPath(S(Path("l.zip")), S(Path("dest"))));
    EXPECT_EQ(ReadFile(Path("elsewhere/x.txt")), QByteArray("outside"));
    EXPECT_FALSE(QFileInfo(Path("dest/EPUB")).isSymLink());
    EXPECT_EQ(ReadFile(Path("dest/EPUB/x.txt")), QByteArray("inside"));
}

TEST_F(ZipFixture, APrefixedWorkbookUnpacksLikeThePlainArchive)
{
    ASSERT_TRUE(ZipTest::MakeArchive(Path("p.otklab"), R"({"entries": [{"name": "EPUB/config/main.xml",
        "data": "<main/>"}], "prefix": "73"})"));
    // Confirms that the extra byte really leads the file; otherwise the unpacking below would only
    // repeat the plain case.
    EXPECT_EQ(ReadFile(Path("p.otklab")).at(0), '\x73');
    ASSERT_TRUE(Zip()->unzipFileAtPath(S(Path("p.otklab")), S(Path("out"))));
    EXPECT_EQ(ReadFile(Path("out/EPUB/config/main.xml")), QByteArray("<main/>"));
}

TEST_F(ZipFixture, OneEntryMatchesOnlyItsExactName)
{
    ASSERT_TRUE(ZipTest::MakeArchive(Path("v.zip"), R"({"entries": [{"name": "epub/config/versionInfo.json",
        "data": "lower"}, {"name": "EPUB/config/toc.json", "data": "{}"}, {"name": "../evil", "data": "e"}]})"));
    // The archive has this entry only with a lower-case "epub", so a lookup that ignores case
    // would wrongly succeed.
    EXPECT_FALSE(Zip()->unzipSpecificFileAtPath(S(Path("v.zip")), "EPUB/config/versionInfo.json", S(Path("out"))));
    EXPECT_DOUBLE_EQ(Zip()->getZipCompletionPercentage(), 0.0);
    EXPECT_TRUE(Zip()->unzipSpecificFileAtPath(S(Path("v.zip")), "EPUB/config/toc.json", S(Path("out"))));
    EXPECT_EQ(ReadFile(Path("out/EPUB/config/toc.json")), QByteArray("{}"));
    EXPECT_DOUBLE_EQ(Zip()->getZipCompletionPercentage(), 1.0);
    // The entry exists under exactly this name, so the refusal comes from the name leading out of
    // the folder, not from a failed search.
    EXPECT_FALSE(Zip()->unzipSpecificFileAtPath(S(Path("v.zip")), "../evil", S(Path("out"))));
    // Where out/../evil would have landed.
    EXPECT_FALSE(QFile::exists(Path("evil")));
    EXPECT_FALSE(Zip()->unzipSpecificFileAtPath(S(Path("missing.zip")), "EPUB/config/toc.json", S(Path("out"))));
}

TEST_F(ZipFixture, TheCoverIsTheFirstEntryUnderCoversWithAnExtension)
{
    // The first two entries lie under covers but have no extension. The third matches despite its
    // different case and the extra folder in front, and it wins over second.png by coming earlier.
    ASSERT_TRUE(ZipTest::MakeArchive(Path("c.zip"), R"({"entries": [{"name": "EPUB/covers/"},
        {"name": "EPUB/covers/noextension", "data": "n"}, {"name": "Book/epub/Covers/front.PNG", "data": "png"},
        {"name": "EPUB/covers/second.png", "data": "2"}]})"));
    // The returned path is the destination followed by the entry's name with its case unchanged.
    const std::string cover = Zip()->unzipFirstPageImageForEpubAtPath(S(Path("c.zip")), S(Path("out")));
    EXPECT_EQ(cover, S(Path("out/Book/epub/Covers/front.PNG")));
    EXPECT_EQ(ReadFile(Path("out/Book/epub/Covers/front.PNG")), QByteArray("png"));

    ASSERT_TRUE(ZipTest::MakeArchive(Path("none.zip"), R"({"entries": [{"name": "EPUB/covers/"},
        {"name": "EPUB/images/a.png", "data": "a"}]})"));
    // Without a cover the result is an empty string; an image in another folder does not count.
    EXPECT_EQ(Zip()->unzipFirstPageImageForEpubAtPath(S(Path("none.zip")), S(Path("out2"))), "");
}

TEST(ZipNamesTest, OnlyNamesThatStayBelowTheFolderAreSafe)
{
    struct Case
    {
        const char* name;
        bool safe;
    };
    // Whole components decide, not dots as such: "..a/b.." passes, while "a/.." is refused even
    // though it would not climb above the folder. Empty components in the middle or at the end are
    // accepted, but an empty name is not.
    const Case cases[] = {{"a", true},         {"EPUB/config/main.xml", true}, {"EPUB/", true}, {"a//b", true},
                          {"..a/b..", true},   {"", false},                    {"/abs", false}, {"../x", false},
                          {"a/../../x", false}, {"a/..", false},               {".", false},    {"a/./b", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ZipManager::isSafeEntryName(c.name), c.safe) << c.name;
}

} // namespace
