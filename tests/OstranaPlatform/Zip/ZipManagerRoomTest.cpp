// Archives that would fill the disk: what the entries declare is measured
// against the destination's free room before anything is written, and an
// entry that holds more than it declares is stopped there. Zeros make the
// archives: a megabyte of them deflated once and repeated, so that a bomb of
// gigabytes takes a few kilobytes and no time to make.
#include "Zip/ZipFixture.h"
#include "Zip/ZipTestSupport.h"

#include "Zip/ZipManager.h"

#include "SmallFileSystem.h"

#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/statvfs.h>
#include <thread>
#include <vector>

namespace {

using OstraTest::ReadFile;
using ZipTest::OneCore;
using ZipTest::Tree;
using ZipTest::ZipFixture;

const uint64_t kMiB = 1ull << 20;

std::string S(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

// So many zeros (a mebibyte at most) as a raw deflate block ending in a full flush.
std::string ZerosTail(uint64_t bytes)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<Bytef> zeros(bytes, 0);
    std::string out(kMiB, '\0');
    stream.next_in = zeros.data();
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FULL_FLUSH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

// A mebibyte of zeros the same way: blocks in a row, then the final empty
// block, are one valid stream.
const std::string& ZerosBlock()
{
    static const std::string block = ZerosTail(kMiB);
    return block;
}

std::string StreamEnd()
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(64, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

// The CRC of so many zeros, a mebibyte at a time joined on.
uLong ZerosCrc(uint64_t bytes)
{
    static const std::vector<Bytef> zeros(kMiB, 0);
    static const uLong mebibyte = crc32(crc32(0L, Z_NULL, 0), zeros.data(), static_cast<uInt>(kMiB));
    uLong crc = crc32(0L, Z_NULL, 0);
    for (; bytes >= kMiB; bytes -= kMiB)
        crc = crc32_combine(crc, mebibyte, static_cast<z_off_t>(kMiB));
    return crc32(crc, zeros.data(), static_cast<uInt>(bytes));
}

struct ZeroEntry
{
    std::string name;
    uint64_t mebibytes;      // of zeros it holds
    uint64_t declared;       // the length its headers give
    uLong crc;               // the CRC its headers give
    bool stored = false;
    uint64_t tail = 0; // zeros it holds beyond the mebibytes
};

// An entry that holds what it declares.
ZeroEntry Honest(const std::string& name, uint64_t mebibytes)
{
    return ZeroEntry{name, mebibytes, mebibytes * kMiB, ZerosCrc(mebibytes * kMiB)};
}

// One that holds and declares so many bytes.
ZeroEntry HonestBytes(const std::string& name, uint64_t bytes)
{
    ZeroEntry entry{name, bytes / kMiB, bytes, ZerosCrc(bytes)};
    entry.tail = bytes % kMiB;
    return entry;
}

// The entries written raw, their sizes and CRCs as given: minizip puts the
// same into the local header and the central directory.
bool WriteArchive(const QString& path, const std::vector<ZeroEntry>& entries)
{
    zipFile zip = zipOpen64(S(path).c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    const std::string zeros(kMiB, '\0');
    for (const ZeroEntry& entry : entries) {
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2020;
        info.tmz_date.tm_mday = 1;
        const int zip64 = entry.declared >= 0xffffffffull || entry.mebibytes * kMiB >= 0xffffffffull ? 1 : 0;
        ok = ok
             && zipOpenNewFileInZip3_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        entry.stored ? 0 : Z_DEFLATED, entry.stored ? 0 : 9, 1, -MAX_WBITS, 8,
                                        Z_DEFAULT_STRATEGY, nullptr, 0, zip64)
                        == ZIP_OK;
        const std::string& block = entry.stored ? zeros : ZerosBlock();
        for (uint64_t i = 0; ok && i < entry.mebibytes; ++i)
            ok = zipWriteInFileInZip(zip, block.data(), static_cast<unsigned>(block.size())) == ZIP_OK;
        if (ok && entry.tail > 0) {
            const std::string tail = entry.stored ? std::string(entry.tail, '\0') : ZerosTail(entry.tail);
            ok = zipWriteInFileInZip(zip, tail.data(), static_cast<unsigned>(tail.size())) == ZIP_OK;
        }
        if (ok && !entry.stored) {
            const std::string end = StreamEnd();
            ok = zipWriteInFileInZip(zip, end.data(), static_cast<unsigned>(end.size())) == ZIP_OK;
        }
        ok = zipCloseFileInZipRaw64(zip, entry.declared, entry.crc) == ZIP_OK && ok;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Watches a folder's file system while an operation runs: the least room it
// had, and the largest file below the folder.
class DiskWatch
{
public:
    explicit DiskWatch(const QString& folder) : mFolder(folder), mLeastFree(Free()), mThread([this] { Watch(); }) {}
    ~DiskWatch() { Stop(); }

    void Stop()
    {
        if (!mThread.joinable())
            return;
        mRunning = false;
        mThread.join();
    }
    uint64_t FreeBefore() const { return mFreeBefore; }
    uint64_t LeastFree() const { return mLeastFree; }
    qint64 LargestFile() const { return mLargestFile; }

    uint64_t Free() const
    {
        struct statvfs disk;
        if (::statvfs(S(mFolder).c_str(), &disk) != 0)
            return 0;
        return static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    }

private:
    QString mFolder;
    uint64_t mFreeBefore = Free();
    std::atomic<uint64_t> mLeastFree;
    std::atomic<qint64> mLargestFile{0};
    std::atomic<bool> mRunning{true};
    std::thread mThread;

    void Watch()
    {
        while (mRunning) {
            mLeastFree = std::min<uint64_t>(mLeastFree, Free());
            QDirIterator it(mFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                mLargestFile = std::max<qint64>(mLargestFile, it.fileInfo().size());
            }
        }
    }
};

class ZipRoom : public ZipFixture
{
};

// What the entries declare, each rounded up to whole pages of the tmpfs,
// must fit with a small reserve kept: 4 MiB, or a twentieth of the free room
// when that is less. On 100 MiB with one page taken the reserve is 4 MiB, on
// 20 MiB a twentieth. At the edge: the largest entry that fits, and one byte
// more. One entry is unpacked on the calling thread, several on threads of
// their own, and several on one core again on the calling thread.
TEST_F(ZipRoom, AnArchiveThatDoesNotFitWithTheReserveIsRefusedBeforeAnythingIsWritten)
{
    struct Case
    {
        const char* what;
        qint64 disk;
        std::vector<ZeroEntry> entries;
        bool fits;
        bool oneCore;
        const char* reason; // when refused and given: the whole text
    };
    const qint64 k100 = 100 * kMiB;
    const qint64 k20 = 20 * kMiB;
    // The room left on each with the one page of "main.xml" taken.
    const uint64_t free100 = k100 - 4096;
    const uint64_t free20 = k20 - 4096;
    const uint64_t edge100 = (free100 - 4 * kMiB) / 4096 * 4096;
    const uint64_t edge20 = (free20 - free20 / 20) / 4096 * 4096;
    const uint64_t rest20 = edge20 - 4 * 4 * kMiB;
    const std::vector<Case> cases = {
        {"20 MiB in one entry", k100, {Honest("EPUB/a.bin", 20)}, true, false, nullptr},
        {"40 MiB in five entries",
         k100,
         {Honest("EPUB/a", 8), Honest("EPUB/b", 8), Honest("EPUB/c/d", 8), Honest("EPUB/e", 8), Honest("f", 8)},
         true,
         false,
         nullptr},
        {"the most that fits, 4 MiB kept", k100, {HonestBytes("EPUB/a.bin", edge100)}, true, false, nullptr},
        {"a byte more",
         k100,
         {HonestBytes("EPUB/a.bin", edge100 + 1)},
         false,
         false,
         "The workbook needs 104857600 bytes and 104853504 bytes are free."},
        {"the most that fits, a twentieth kept", k20, {HonestBytes("EPUB/a.bin", edge20)}, true, false, nullptr},
        {"a byte more, a twentieth kept", k20, {HonestBytes("EPUB/a.bin", edge20 + 1)}, false, false, nullptr},
        {"the most that fits in five entries",
         k20,
         {HonestBytes("EPUB/a", rest20), Honest("EPUB/b", 4), Honest("EPUB/c/d", 4), Honest("EPUB/e", 4),
          Honest("f", 4)},
         true,
         false,
         nullptr},
        {"a byte more in five entries on one core",
         k20,
         {HonestBytes("EPUB/a", rest20 + 1), Honest("EPUB/b", 4), Honest("EPUB/c/d", 4), Honest("EPUB/e", 4),
          Honest("f", 4)},
         false,
         true,
         nullptr},
        {"100 MiB in five entries",
         k100,
         {Honest("EPUB/a", 20), Honest("EPUB/b", 20), Honest("EPUB/c/d", 20), Honest("EPUB/e", 20), Honest("f", 20)},
         false,
         false,
         "The workbook needs 109.1 MB and 104.9 MB are free."},
        {"10 GiB in ten entries",
         k100,
         {Honest("EPUB/0", 1024), Honest("EPUB/1", 1024), Honest("EPUB/2", 1024), Honest("EPUB/3", 1024),
          Honest("EPUB/4", 1024), Honest("EPUB/5", 1024), Honest("EPUB/6", 1024), Honest("EPUB/7", 1024),
          Honest("EPUB/8", 1024), Honest("EPUB/9", 1024)},
         false,
         false,
         "The workbook needs 10.7 GB and 104.9 MB are free."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = Path("zeros.zip");
        ASSERT_TRUE(WriteArchive(archive, c.entries));
        SmallFileSystem disk(Path("disk"), c.disk);
        if (!disk.IsMounted())
            GTEST_SKIP() << disk.Reason().toStdString();
        Write(QStringLiteral("disk/workbook/EPUB/config/main.xml"), "<the experiment open before/>");
        ASSERT_EQ(uint64_t(disk.FreeBytes()), c.disk == k100 ? free100 : free20);
        const QMap<QString, QByteArray> before = Tree(disk.Path());
        std::unique_ptr<OneCore> narrowed(c.oneCore ? new OneCore : nullptr);
        ASSERT_TRUE(!narrowed || narrowed->Held());

        DiskWatch watch(disk.Path());
        std::string reason;
        const bool unpacked = Zip()->unzipFileAtPath(S(archive), S(disk.Path() + "/workbook"), &reason);
        watch.Stop();
        narrowed.reset();
        EXPECT_EQ(unpacked, c.fits);
        if (c.fits) {
            EXPECT_EQ(reason, "");
            for (const ZeroEntry& entry : c.entries)
                EXPECT_EQ(QFileInfo(disk.Path() + "/workbook/" + QString::fromStdString(entry.name)).size(),
                          qint64(entry.declared))
                        << entry.name;
        } else {
            EXPECT_EQ(Tree(disk.Path()), before);
            EXPECT_EQ(watch.LeastFree(), watch.FreeBefore()) << "nothing was written, not even for a while";
            EXPECT_EQ(watch.Free(), watch.FreeBefore());
            EXPECT_DOUBLE_EQ(Zip()->getZipCompletionPercentage(), 0.0);
            EXPECT_EQ(reason.rfind("The workbook needs ", 0), 0u) << reason;
            if (c.reason)
                EXPECT_EQ(reason, c.reason);
        }
    }
}

// A workbook of 19 KB on a disk with 64 MiB free, which a margin of 64 MiB
// refused, and on one with a little more than its size free.
TEST_F(ZipRoom, ASmallArchiveUnpacksOntoANearlyFullDisk)
{
    const QString archive = Path("small.zip");
    ASSERT_TRUE(WriteArchive(archive, {HonestBytes("EPUB/config/main.xml", 19000)}));
    for (const qint64 size : {qint64(64 * kMiB), qint64(6 * 4096)}) {
        SCOPED_TRACE(size);
        SmallFileSystem disk(Path("disk"), size);
        if (!disk.IsMounted())
            GTEST_SKIP() << disk.Reason().toStdString();
        std::string reason;
        EXPECT_TRUE(Zip()->unzipFileAtPath(S(archive), S(disk.Path() + "/workbook"), &reason)) << reason;
        EXPECT_EQ(QFileInfo(disk.Path() + "/workbook/EPUB/config/main.xml").size(), 19000);
    }
}

// A bomb made small: 200 MiB of zeros in a few hundred kilobytes,
// declared as they are, onto a disk of 2 MiB: refused at once, alone and
// spread over entries, and the one-entry and cover operations too.
TEST_F(ZipRoom, ABombOntoASmallDiskIsRefusedAtOnce)
{
    struct Case
    {
        const char* what;
        std::vector<ZeroEntry> entries;
    };
    const std::vector<Case> cases = {
        {"one entry", {Honest("EPUB/covers/zeros.png", 200)}},
        {"eight entries", {Honest("EPUB/covers/0.png", 25), Honest("EPUB/1", 25), Honest("EPUB/2", 25),
                           Honest("EPUB/3", 25), Honest("EPUB/4", 25), Honest("EPUB/5", 25), Honest("EPUB/6", 25),
                           Honest("EPUB/7", 25)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = Path("bomb.zip");
        ASSERT_TRUE(WriteArchive(archive, c.entries));
        EXPECT_LT(QFileInfo(archive).size(), qint64(kMiB));
        SmallFileSystem disk(Path("disk"), 2 * kMiB);
        if (!disk.IsMounted())
            GTEST_SKIP() << disk.Reason().toStdString();
        Write(QStringLiteral("disk/workbook/EPUB/config/main.xml"), "<the experiment open before/>");
        const QMap<QString, QByteArray> before = Tree(disk.Path());

        DiskWatch watch(disk.Path());
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(Zip()->unzipFileAtPath(S(archive), S(disk.Path() + "/workbook")));
        const qint64 took = clock.elapsed();
        EXPECT_FALSE(Zip()->unzipSpecificFileAtPath(S(archive), c.entries[0].name, S(disk.Path() + "/workbook")));
        EXPECT_EQ(Zip()->unzipFirstPageImageForEpubAtPath(S(archive), S(disk.Path() + "/workbook")), "");
        watch.Stop();
        EXPECT_LT(took, 1000) << "refused before any entry is read";
        EXPECT_EQ(Tree(disk.Path()), before);
        EXPECT_EQ(watch.LeastFree(), watch.FreeBefore()) << "nothing was written, not even for a while";
    }
}

// An entry whose data runs on past the length it declares: minizip alone
// stops at the declared length, and when the CRC is that of the declared
// part the entry looked whole. It is stopped where it ends by its own word,
// it fails, and the unpacking leaves nothing, alone, among others and among
// others on one core; the one-entry operation fails as well.
TEST_F(ZipRoom, AnEntryHoldingMoreThanItDeclaresIsStoppedThereAndTheUnpackFails)
{
    const uint64_t declared = kMiB;
    struct Kind
    {
        const char* what;
        ZeroEntry entry;
    };
    const Kind kinds[] = {
        {"deflated, the CRC of the declared part", {"EPUB/long.bin", 8, declared, ZerosCrc(declared)}},
        {"deflated, the CRC of the whole data", {"EPUB/long.bin", 8, declared, ZerosCrc(8 * kMiB)}},
        {"stored, the CRC of the declared part", {"EPUB/long.bin", 8, declared, ZerosCrc(declared), true}},
    };
    struct Road
    {
        const char* what;
        bool others;
        bool oneCore;
    };
    const Road roads[] = {
        {"alone", false, false}, {"among others", true, false}, {"among others, one core", true, true}};
    for (const Kind& kind : kinds) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(kind.what) + ", " + road.what);
            std::vector<ZeroEntry> entries;
            if (road.others)
                entries = {Honest("EPUB/a", 1), Honest("EPUB/b", 1), Honest("EPUB/c/d", 1)};
            entries.push_back(kind.entry);
            if (road.others)
                entries.push_back(Honest("EPUB/z", 1));
            const QString archive = Path("long.zip");
            ASSERT_TRUE(WriteArchive(archive, entries));
            Write(QStringLiteral("box/dest/EPUB/long.bin"), "mine");
            const QMap<QString, QByteArray> before = Tree(Path("box"));
            std::unique_ptr<OneCore> narrowed(road.oneCore ? new OneCore : nullptr);
            ASSERT_TRUE(!narrowed || narrowed->Held());

            DiskWatch watch(Path("box"));
            EXPECT_FALSE(Zip()->unzipFileAtPath(S(archive), S(Path("box/dest"))));
            EXPECT_FALSE(Zip()->unzipSpecificFileAtPath(S(archive), kind.entry.name, S(Path("box/dest"))));
            watch.Stop();
            narrowed.reset();
            EXPECT_EQ(Tree(Path("box")), before);
            EXPECT_LE(watch.LargestFile(), qint64(declared)) << "never more than it declares on disk";
        }
    }

    // The same entry declaring its whole length is unpacked.
    ASSERT_TRUE(WriteArchive(Path("whole.zip"), {Honest("EPUB/long.bin", 8)}));
    ASSERT_TRUE(Zip()->unzipFileAtPath(S(Path("whole.zip")), S(Path("box/dest"))));
    EXPECT_EQ(ReadFile(Path("box/dest/EPUB/long.bin")), QByteArray(int(8 * kMiB), '\0'));
}

} // namespace
