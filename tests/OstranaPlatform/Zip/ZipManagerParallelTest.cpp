// Packing and unpacking on several threads: the archive is the one the
// sequential writer makes, byte for byte, and a failure leaves nothing.
#include "Zip/ZipFixture.h"
#include "Zip/ZipTestSupport.h"

#include "Zip/ZipManager.h"

#include "SmallFileSystem.h"

#include <gtest/gtest.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QMap>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using OstraTest::ReadFile;
using ZipTest::OneCore;
using ZipTest::Tree;
using ZipTest::ZipFixture;

std::string S(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

// The same size and seed give the same bytes on each run, and deflate finds nothing in them to
// shorten.
QByteArray Incompressible(int size, unsigned seed)
{
    std::mt19937 engine(seed);
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(engine());
    return bytes;
}

// Line i holds i thousandths and a scattered remainder: i = 2 gives "0.002,5831", since 15838 %
// 10007 = 5831. The product is taken in 64 bits because 399999 * 7919 exceeds a 32-bit int.
QByteArray Numbers(int lines)
{
    QByteArray text;
    text.reserve(lines * 16);
    for (int i = 0; i < lines; ++i)
        text += QByteArray::number(i * 0.001, 'f', 3) + ',' + QByteArray::number((qint64(i) * 7919) % 10007) + '\n';
    return text;
}

struct Listed
{
    std::string name;
    tm_unz date;
};

// The entries as stored, in their order, with their dates.
std::vector<Listed> List(const std::string& archive)
{
    std::vector<Listed> entries;
    // An archive that can't be opened gives an empty list, which the caller's count of entries
    // then rejects.
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip)
        return entries;
    char name[4096];
    // The loop ends at the last entry or at the first error alike, so a broken directory shows up
    // as too few entries.
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        entries.push_back(Listed{name, info.tmu_date});
    }
    unzClose(zip);
    return entries;
}

// What the sequential writer makes of the same files with the same dates:
// minizip deflating each file at level 9 in 64 KB blocks.
QByteArray Sequential(const std::vector<Listed>& entries, const QString& parent, const std::string& archive)
{
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return QByteArray();
    std::vector<char> block(64 * 1024);
    for (const Listed& entry : entries) {
        zip_fileinfo info{};
        // Copied field by field because minizip's reading and writing sides have separate date
        // types. The dates come from the archive under test, as a different time stamp would
        // change the header bytes.
        info.tmz_date.tm_sec = entry.date.tm_sec;
        info.tmz_date.tm_min = entry.date.tm_min;
        info.tmz_date.tm_hour = entry.date.tm_hour;
        info.tmz_date.tm_mday = entry.date.tm_mday;
        info.tmz_date.tm_mon = entry.date.tm_mon;
        info.tmz_date.tm_year = entry.date.tm_year;
        // The negative window size asks for raw deflate data without a zlib header, the form that
        // zip entries hold.
        EXPECT_EQ(zipOpenNewFileInZip3_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          9, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0),
                  ZIP_OK);
        // Stored names begin with "EPUB/", so the parent has to be the folder that contains EPUB,
        // not EPUB itself.
        QFile file(parent + '/' + QString::fromUtf8(entry.name.c_str()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << entry.name;
        // An empty file skips the loop and still gets its entry. A read error ends it as well,
        // leaving an entry that is too short to match.
        for (qint64 n; (n = file.read(block.data(), qint64(block.size()))) > 0;)
            EXPECT_EQ(zipWriteInFileInZip(zip, block.data(), unsigned(n)), ZIP_OK);
        EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    // Closing writes the central directory, so the file can be read back only after this.
    EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
    return ReadFile(QString::fromStdString(archive));
}

class ZipParallel : public ZipFixture
{
protected:
    // A workbook of many entries: small pages, an empty file, megabytes of
    // numbers and of noise, names beyond ASCII, and a folder whose name
    // sorts before a file that begins like it.
    void MakeWorkbook(const QString& folder)
    {
        Write(folder + "/EPUB/config/main.xml", "<Experiment>" + Numbers(2000) + "</Experiment>");
        for (int i = 0; i < 40; ++i)
            Write(folder + QStringLiteral("/EPUB/html/page_%1.html").arg(i),
                  "<html><body><p>" + QByteArray::number(i) + "</p></body></html>");
        Write(folder + "/EPUB/config/empty.json", "");
        // About 5 MB of text, so this one entry spans many 64 KB blocks.
        Write(folder + "/EPUB/config/data/run_1.csv", Numbers(400000));
        Write(folder + "/EPUB/config/data/run_2.csv", Numbers(120000));
        Write(folder + "/EPUB/videos/clip.bin", Incompressible(3 << 20, 7));
        // Just over one block: the sequential writer reads it as 65536 bytes and then 4464.
        Write(folder + "/EPUB/images/noise.png", Incompressible(70000, 8));
        Write(folder + QStringLiteral("/EPUB/journal/Messung_\u00fc\u00df_\u6e2c\u5b9a.json"), "{\"\u00e9\": 1}");
        // '.' comes just before '/' in ASCII, so by whole path "a.txt" precedes "a/inner.txt",
        // while by name alone the folder "a" precedes "a.txt".
        Write(folder + "/EPUB/a/inner.txt", "inner");
        Write(folder + "/EPUB/a.txt", "beside");
    }
};

TEST_F(ZipParallel, TheArchiveIsByteForByteWhatTheSequentialWriterMakesAndUnpacksToTheSameFiles)
{
    MakeWorkbook(QStringLiteral("src"));
    const QMap<QString, QByteArray> source = Tree(Path("src/EPUB"));
    // With the workbook prefix on every core, without it on every core and on one.
    struct Case
    {
        QByteArray prefix;
        bool oneCore;
    };
    for (const Case& c : {Case{"s", false}, Case{"", false}, Case{"", true}}) {
        // Lives until the end of the pass, so both the packing and the unpacking of that case run
        // on one core.
        std::unique_ptr<OneCore> narrowed(c.oneCore ? new OneCore : nullptr);
        // Without the hold, the third case would merely repeat the second.
        ASSERT_TRUE(!narrowed || narrowed->Held());
        const QByteArray& prefix = c.prefix;
        const QString archive = Path(prefix.isEmpty() ? "plain.zip" : "lab.otklab");
        ASSERT_TRUE(Zip()->zipFileAtPath(S(Path("src/EPUB")), S(archive), prefix.toStdString()));
        const QByteArray written = ReadFile(archive);
        ASSERT_TRUE(written.startsWith(prefix));
        // With the prefix cut off, the rest must equal an archive that starts at byte 0, so the
        // offsets stored in it have to count from after the prefix.
        ASSERT_TRUE(OstraTest::WriteFile(Path("bare.zip"), written.mid(prefix.size())));
        const std::vector<Listed> entries = List(S(Path("bare.zip")));
        // Tree marks folders with the value "<dir>": 49 files in 7 folders make 56 keys, and 56 -
        // 7 = 49 entries.
        ASSERT_EQ(entries.size(), size_t(source.size() - source.keys(QByteArray("<dir>")).size()))
                << "one entry per file, none for the folders";
        const QByteArray sequential = Sequential(entries, Path("src"), S(Path("sequential.zip")));
        ASSERT_FALSE(sequential.isEmpty());
        EXPECT_EQ(written.size() - prefix.size(), sequential.size());
        const QByteArray own = written.mid(prefix.size());
        // Finds the first differing byte, so that a failure prints 16 bytes from each side instead
        // of megabytes. If one archive is merely the start of the other, this ends at the shorter
        // length.
        int at = 0;
        while (at < own.size() && at < sequential.size() && own[at] == sequential[at])
            ++at;
        EXPECT_TRUE(own == sequential) << "the archives differ from byte " << at << ": "
                                       << own.mid(at, 16).toHex().constData() << " against "
                                       << sequential.mid(at, 16).toHex().constData();

        // Each case unpacks into a folder of its own, so files left by an earlier case can't make
        // a later one pass. The archive goes in with its prefix still on.
        const QString out = Path(prefix.isEmpty() ? (c.oneCore ? "out-one" : "out-plain") : "out-lab");
        ASSERT_TRUE(Zip()->unzipFileAtPath(S(archive), S(out)));
        EXPECT_EQ(Tree(out + "/EPUB"), source);
        EXPECT_DOUBLE_EQ(Zip()->getZipCompletionPercentage(), 1.0);
    }
    // Hidden files are listed too, so a temporary with a leading dot would be noticed. "plain.zip"
    // appears once because the third case writes over the second's.
    EXPECT_EQ(QDir(mDir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"bare.zip", "lab.otklab", "plain.zip", "sequential.zip"}))
            << "no temporaries stay";
}

TEST_F(ZipParallel, ASaveOntoAFullDiskAnswersFalseAndLeavesTheOldWorkbookWhole)
{
    SmallFileSystem disk(Path("disk"));
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    // The source lies outside the small disk, so only what the save itself writes takes up room
    // there.
    MakeWorkbook(QStringLiteral("src"));
    const QString archive = disk.Path() + "/lab.otklab";
    ASSERT_TRUE(OstraTest::WriteFile(archive, "the workbook saved before"));
    EXPECT_FALSE(Zip()->zipFileAtPath(S(Path("src/EPUB")), S(archive), "s"));
    // The old bytes must survive a save that fails midway, so the target can't be truncated or
    // overwritten before the new archive is complete.
    EXPECT_EQ(ReadFile(archive), QByteArray("the workbook saved before"));
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"lab.otklab"});
    EXPECT_DOUBLE_EQ(Zip()->getZipCompletionPercentage(), 0.0);
}

TEST_F(ZipParallel, AnOpenOntoAFullDiskAnswersFalseAndUnpacksNothing)
{
    MakeWorkbook(QStringLiteral("src"));
    ASSERT_TRUE(Zip()->zipFileAtPath(S(Path("src/EPUB")), S(Path("lab.otklab")), "s"));
    // 2 MiB can't hold the workbook, whose clip.bin alone is 3 MiB.
    SmallFileSystem disk(Path("disk"), 2 << 20);
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    // The archive has an entry of this same name, so a partial unpack that replaced the open
    // experiment would show in the comparison.
    Write(QStringLiteral("disk/workbook/EPUB/config/main.xml"), "<the experiment open before/>");
    // Taken of the whole disk, not just the workbook folder, so that leftovers beside it count as
    // well.
    const QMap<QString, QByteArray> before = Tree(disk.Path());
    EXPECT_FALSE(Zip()->unzipFileAtPath(S(Path("lab.otklab")), S(disk.Path() + "/workbook")));
    EXPECT_EQ(Tree(disk.Path()), before);
    EXPECT_LT(Zip()->getZipCompletionPercentage(), 1.0);
}

TEST_F(ZipParallel, ADamagedEntryAmongManyUnpacksNothing)
{
    QByteArray layout = R"({"entries": [)";
    // Entry i is 2000 + i copies of one letter, so the entries differ in both length and content:
    // f3 is 2003 times 'd'.
    for (int i = 0; i < 24; ++i)
        layout += (i ? "," : "") + QByteArray(R"({"name": "EPUB/f)") + QByteArray::number(i) + R"(", "data": ")"
                + QByteArray(2000 + i, char('a' + i)) + "\"}";
    layout += R"(], "flipcrc": 17})";
    ASSERT_TRUE(ZipTest::MakeArchive(Path("bad.zip"), layout));
    // The archive holds an intact "EPUB/f3" too, which must not replace this file when another
    // entry fails.
    Write(QStringLiteral("dest/EPUB/f3"), "mine");
    EXPECT_FALSE(Zip()->unzipFileAtPath(S(Path("bad.zip")), S(Path("dest"))));
    EXPECT_EQ(Tree(Path("dest")), (QMap<QString, QByteArray>{{"EPUB", "<dir>"}, {"EPUB/f3", "mine"}}));
    // Entries 0 to 16 come before the damaged one, so progress may reach 17 / 24, about 0.71,
    // however the threads interleave.
    EXPECT_LE(Zip()->getZipCompletionPercentage(), 17.0 / 24.0) << "never past the entry that failed";
    // Folders are listed here as well, so a temporary folder left beside "dest" would fail the
    // test.
    EXPECT_EQ(QDir(mDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"bad.zip", "dest"}));
}

} // namespace
