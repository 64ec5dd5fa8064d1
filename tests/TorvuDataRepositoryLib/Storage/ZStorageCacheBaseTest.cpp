/*
 * Exercises ZDataCache against real files in a data folder: how a file is named, sized, grown,
 * laid out, saved, reopened and removed. A record takes 12 bytes, so the byte counts expected here
 * are record counts times 12. Most growth tests start from Initialize, which maps at least 1000
 * records, and then append or ask for more than that. Save and Open pass a file name and a record
 * count through a DOM element. The tests of destruction set a module-wide reset flag just before a
 * storage goes and clear it straight after, because storages destroyed later would meet it too.
 */
#include "StagingFolder.h"

#include "Storage/ZDataCache.h"

#include <QRegularExpression>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <memory>

using ZData::DataError;

namespace {

using StorageFileTest = StagingFolderTest;

} // namespace

TEST_F(StorageFileTest, FilesAreNamedByAddressAndCounterInTheDataFolder)
{
    ZDataCache a(false), b(false);
    ASSERT_TRUE(a.Initialize(10));
    ASSERT_TRUE(b.Initialize(10));
    // The first group is the storage's own address in hexadecimal, at least eight digits long, and
    // the second a decimal counter. The counter goes up by one from a to b because they are
    // initialized one after the other.
    const QRegularExpression pattern(QStringLiteral("^data/Z_([0-9a-f]{8,})_(\\d+)\\.tmp$"));
    const auto ma = pattern.match(a.GetRelativePath());
    const auto mb = pattern.match(b.GetRelativePath());
    ASSERT_TRUE(ma.hasMatch()) << a.GetRelativePath().toStdString();
    ASSERT_TRUE(mb.hasMatch()) << b.GetRelativePath().toStdString();
    EXPECT_EQ(ma.captured(1).toULongLong(nullptr, 16), quintptr(&a));
    EXPECT_EQ(mb.captured(2).toUInt(), ma.captured(2).toUInt() + 1);
    EXPECT_TRUE(QFile::exists(StagingPath(a.GetRelativePath())));
    EXPECT_EQ(a.GetCacheTempFileName(), StagingPath(a.GetRelativePath()));
}

TEST_F(StorageFileTest, InitializeMapsBetweenOneThousandAndFiftyMillionRecords)
{
    // The expected count is what the caller asks for, and records is what gets mapped: 10 is
    // raised to 1000, 4321 is taken as it is, and 60000000 is cut to 50000000.
    struct Case
    {
        unsigned expected;
        unsigned records;
    };
    for (const Case c : {Case{0, 1000}, Case{10, 1000}, Case{4321, 4321}, Case{60000000, 50000000}}) {
        ZDataCache cache(false);
        cache.SetRemoveFileOnDestroy(true);
        ASSERT_TRUE(cache.Initialize(c.expected)) << c.expected;
        EXPECT_EQ(cache.GetMappedBytes(), c.records * 12u) << c.expected;
        // The capacity index is the last position that fits, not a count, so room for 1000 records
        // gives 999.
        EXPECT_EQ(cache.GetCapacityIndex(), int(c.records) - 1) << c.expected;
        EXPECT_EQ(QFileInfo(cache.GetCacheTempFileName()).size(), qint64(c.records) * 12) << c.expected;
    }
}

TEST_F(StorageFileTest, EnsureCapacityOnAnUnmappedStorage)
{
    // Asking for no room on a storage that has no mapping counts as a failure, and an append after
    // it is refused as well.
    ZDataCache zero(false);
    EXPECT_FALSE(zero.EnsureCapacity(0));
    EXPECT_FALSE(zero.IsMapped());
    EXPECT_EQ(zero.AddData(ZDataValue(1.0)), DataError::FileSystemError);

    // EnsureCapacity maps twice the request and does not apply the minimum of Initialize: 2 x 5
    // records x 12 bytes = 120 bytes, with 9 as the last index.
    ZDataCache five(false);
    EXPECT_TRUE(five.EnsureCapacity(5));
    EXPECT_EQ(five.GetMappedBytes(), 120u);
    EXPECT_EQ(five.GetCapacityIndex(), 9);
}

TEST_F(StorageFileTest, RequestsThatDoNotGrowChangeNothing)
{
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(10));
    ASSERT_EQ(cache.AddData(ZDataValue(2.0)), DataError::NoError);
    // 12000 is exactly the mapped size, the largest request that needs no growth. Success is
    // reported for each request, and the used bytes stay at the one record of 12.
    for (unsigned request : {0u, 100u, 12000u}) {
        EXPECT_TRUE(cache.IncreaseStorageBytes(request, request)) << request;
        EXPECT_EQ(cache.GetMappedBytes(), 12000u);
        EXPECT_EQ(cache.GetUsedBytes(), 12u);
    }
}

TEST_F(StorageFileTest, AppendingPastTheMappingDoublesIt)
{
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(0));
    // The first 1000 records fill the 12000 mapped bytes, and the append of number 1001 makes the
    // storage grow.
    for (int i = 0; i < 1001; ++i)
        ASSERT_EQ(cache.AddData(ZDataValue(double(i))), DataError::NoError);
    EXPECT_EQ(cache.GetMappedBytes(), 2u * 1000 * 12);
    // Positions 999 and 1000 lie on either side of the old end, so these reads show that the old
    // records survived the growth and that the new one landed behind them.
    ZDataValue v;
    EXPECT_EQ(cache.GetDataAtIndex(999, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 999.0);
    EXPECT_EQ(cache.GetDataAtIndex(1000, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 1000.0);
}

TEST_F(StorageFileTest, RecordsLieInTheFileAtTwelveBytesEach)
{
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(10));
    cache.OffsetValues(100.0); // the offset is never stored
    // The state comes back from the file with its lowest bit set: 0x20400 is given and 0x20401 is
    // stored. A plain number is stored with state 1 and an empty value with state 0.
    ASSERT_EQ(cache.AddData(ZDataValue(0x20400u, -1.5)), DataError::NoError);
    ASSERT_EQ(cache.AddData(ZDataValue()), DataError::NoError);
    ASSERT_EQ(cache.AddData(ZDataValue(1e300)), DataError::NoError);

    // The file is read while the storage is still open, so appended records must be visible in it
    // without a save or an unmapping.
    const QByteArray bytes = FileBytes(cache.GetRelativePath());
    ASSERT_EQ(bytes.size(), 12000);
    // Record i starts at byte 12 * i with a four-byte state, and its eight-byte number follows at
    // 12 * i + 4. Both are little-endian, and the number's bits are copied into a double because
    // that offset need not be aligned for one.
    auto word = [&](int i) { return qFromLittleEndian<quint32>(bytes.constData() + 12 * i); };
    auto number = [&](int i) {
        const quint64 bits = qFromLittleEndian<quint64>(bytes.constData() + 12 * i + 4);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    };
    EXPECT_EQ(word(0), 0x20401u);
    EXPECT_EQ(number(0), -1.5);
    EXPECT_EQ(word(1), 0u);
    EXPECT_EQ(number(1), 0.0);
    EXPECT_EQ(word(2), 1u);
    EXPECT_EQ(number(2), 1e300);
    // Three records end at byte 36, so this is the first byte of the unused room behind them.
    EXPECT_EQ(static_cast<unsigned char>(bytes[36]), 0u);
}

TEST_F(StorageFileTest, SaveAndOpenReuseTheFile)
{
    QDomElement e = NewElement();
    QString relative;
    {
        ZDataCache cache(false);
        ASSERT_TRUE(cache.Initialize(10));
        cache.SetEpsilon(1e-6);
        cache.OffsetValues(0.5);
        for (double x : {1.0, 2.0, 3.0})
            ASSERT_EQ(cache.AddData(ZDataValue(x)), DataError::NoError);
        cache.Save(e);
        relative = cache.GetRelativePath();
    }
    EXPECT_EQ(e.attribute("FileName"), relative);
    EXPECT_EQ(e.attribute("DataCacheDataSize"), "3");
    ASSERT_TRUE(QFile::exists(StagingPath(relative))) << "the file outlives its storage";

    // A name written with backslashes must open the same file and be reported with forward slashes
    // again.
    for (const QString& name : {relative, QString(relative).replace('/', '\\')}) {
        e.setAttribute("FileName", name);
        ZDataCache opened;
        opened.Open(e);
        EXPECT_EQ(opened.GetRelativePath(), relative);
        EXPECT_EQ(opened.GetDataSize(), 3u);
        EXPECT_EQ(opened.GetNonPreviewDataSize(), 3u);
        EXPECT_EQ(opened.GetEpsilon(), 1e-6);
        EXPECT_EQ(opened.GetCurrentValueOffset(), 0.5);
        ZDataValue v;
        EXPECT_EQ(opened.GetDataAtIndex(2, v), DataError::NoError);
        // The third record is stored as 3.0, and the saved offset of 0.5 is added when it is read.
        EXPECT_EQ(v.GetNumber(), 3.5);
        EXPECT_EQ(opened.AddData(ZDataValue(4.0)), DataError::NoError) << "an opened storage grows";
        // Removes the record just appended, so the storage is back at the three records that the
        // element still names for the next pass.
        EXPECT_EQ(opened.DeleteDataAtIndex(3), DataError::NoError);
    }
}

TEST_F(StorageFileTest, OpeningAMissingFileCreatesItWithEmptyRecords)
{
    // Three records still get the minimum file of 1000 x 12 = 12000 bytes, while 1500 records get
    // just 1500 x 12 = 18000.
    struct Case
    {
        unsigned count;
        qint64 fileBytes;
    };
    for (const Case c : {Case{3, 12000}, Case{1500, 18000}}) {
        QDomElement e = NewElement();
        e.setAttribute("FileName", QStringLiteral("data/Z_missing_%1.tmp").arg(c.count));
        e.setAttribute("DataCacheDataSize", c.count);
        ZDataCache cache;
        cache.Open(e);
        EXPECT_EQ(QFileInfo(DataPath(QStringLiteral("Z_missing_%1.tmp").arg(c.count))).size(), c.fileBytes);
        EXPECT_EQ(cache.GetDataSize(), c.count);
        EXPECT_EQ(cache.GetEpsilon(), 1e-9) << "no CacheEpsilon saved";
        // Starts out as 7.0 so that the check for an empty value can only pass if the read
        // overwrote it.
        ZDataValue v(7.0);
        EXPECT_EQ(cache.GetDataAtIndex(c.count - 1, v), DataError::NoError);
        EXPECT_TRUE(v.IsEmpty());
    }
}

TEST_F(StorageFileTest, ADocumentCannotPointAStorageAtOtherFiles)
{
    // A file beside the staging folder that a crafted document names.
    QFile outside(mFolder.path() + "/victim.txt");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("keep me");
    outside.close();
    QFile inside(DataPath("Z_ok.tmp"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    // Room for two empty records. The file's name is acceptable, so the case that uses it is
    // turned down for its record count alone.
    inside.write(QByteArray(24, '\0'));
    inside.close();

    struct Case
    {
        QString fileName;
        QString count;
    };
    // A name has to lead to a file directly in the data folder. Absolute paths, parent steps with
    // either kind of slash, other folders and subfolders are turned down.
    const QList<Case> cases = {
        {outside.fileName(), "1"},
        {"data/../victim.txt", "1"},
        {"data\\..\\victim.txt", "1"},
        {"victim.txt", "1"},
        {"images/victim.txt", "1"},
        {"data/sub/x.tmp", "1"},
        {"data/..", "1"},
        {"data/Z_ok.tmp", "400000000"}, // 4.8 GB of records
    };
    for (const Case& c : cases) {
        QDomElement e = NewElement();
        e.setAttribute("FileName", c.fileName);
        e.setAttribute("DataCacheDataSize", c.count);
        ZDataCache cache;
        cache.Open(e);
        // A refused document leaves the storage as if nothing had been opened: no mapping, no
        // records and no path.
        EXPECT_FALSE(cache.IsMapped()) << c.fileName.toStdString();
        EXPECT_EQ(cache.GetDataSize(), 0u) << c.fileName.toStdString();
        EXPECT_TRUE(cache.GetRelativePath().isEmpty()) << c.fileName.toStdString();
    }
    // Both files keep their lengths, 7 and 24 bytes, so the refusal comes before a file is
    // extended to its mapping size.
    EXPECT_EQ(QFileInfo(outside.fileName()).size(), 7);
    EXPECT_EQ(QFileInfo(inside.fileName()).size(), 24);
    EXPECT_FALSE(QFile::exists(mFolder.path() + "/data/sub"));
}

TEST_F(StorageFileTest, AGrowthThatFailsForGoodKeepsTheValues)
{
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(0));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(cache.AddData(ZDataValue(double(i))), DataError::NoError);
    {
        // Doubling would need 24000 bytes, but only 500 more than the present 12000 are allowed.
        FileSizeLimit limit(12000 + 500); // less than 1000 bytes of growth
        EXPECT_EQ(cache.AddData(ZDataValue(1000.0)), DataError::FileSystemError);
        EXPECT_TRUE(cache.HasStorageFailed());
        limit.Lift();
    }
    // The append that failed is not counted, and the old mapping stays in use, so the values
    // remain readable.
    EXPECT_EQ(cache.GetDataSize(), 1000u);
    EXPECT_EQ(cache.GetMappedBytes(), 12000u);
    ZDataValue v;
    EXPECT_EQ(cache.GetDataAtIndex(999, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 999.0);
    // The size limit has been lifted by now, so this refusal comes from the remembered failure and
    // not from the file system.
    EXPECT_EQ(cache.AddData(ZDataValue(1000.0)), DataError::FileSystemError) << "refused until cleared";
    EXPECT_FALSE(cache.IncreaseStorageBytes(24000, 24000));

    cache.ClearCache();
    EXPECT_FALSE(cache.HasStorageFailed());
    // Goes one record past the first 1000 again, to show that growth works after clearing and not
    // just appending within the room.
    for (int i = 0; i < 1001; ++i)
        ASSERT_EQ(cache.AddData(ZDataValue(double(i))), DataError::NoError);
}

TEST_F(StorageFileTest, AGrowthSettlesForLessWhenTheFullSizeDoesNotFit)
{
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(0));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(cache.AddData(ZDataValue(double(i))), DataError::NoError);
    // The storage falls back to half the growth: 12000 + 6000 = 18000 bytes, enough for 1500
    // records and so for the one being added.
    FileSizeLimit limit(20000); // room for 24000 bytes does not fit, 18000 does
    EXPECT_EQ(cache.AddData(ZDataValue(1000.0)), DataError::NoError);
    EXPECT_EQ(cache.GetMappedBytes(), 18000u);
    EXPECT_FALSE(cache.HasStorageFailed());
}

TEST_F(StorageFileTest, GrowthBeyondThirtyTwoBitsIsRefusedWithoutTouchingTheMapping)
{
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(0));
    ASSERT_EQ(cache.AddData(ZDataValue(1.0)), DataError::NoError);
    // 0x10000000 records take 3221225472 bytes, which still fits in 32 bits, but doubled they take
    // 6442450944, which does not. The size must be refused before it wraps round to a smaller one.
    EXPECT_FALSE(cache.EnsureCapacity(0x10000000u)); // 2 x 3.2 GB
    EXPECT_EQ(cache.GetMappedBytes(), 12000u);
    EXPECT_EQ(cache.GetDataSize(), 1u);
}

TEST_F(StorageFileTest, DestructionKeepsTheFileUnlessItsRemovalIsAsked)
{
    struct Case
    {
        bool removeFile;
        bool hardReset;
        bool kept;
    };
    // Either the storage's own setting or the module's reset flag is enough to have the file
    // deleted; with neither, it stays.
    for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        QString path;
        {
            ZDataCache cache(false);
            cache.SetRemoveFileOnDestroy(c.removeFile);
            ASSERT_TRUE(cache.Initialize(0));
            path = cache.GetCacheTempFileName();
            // Set while the storage is still alive, because its destructor runs at the end of this
            // block and has to find the flag.
            ZModuleInstance::SetModuleRequiresHardReset(c.hardReset);
        }
        ZModuleInstance::SetModuleRequiresHardReset(false);
        EXPECT_EQ(QFile::exists(path), c.kept) << c.removeFile << c.hardReset;
    }
}

TEST_F(StorageFileTest, RemoveStorageUnmapsAndALaterGrowthMapsTheSameFileAgain)
{
    ZDataCache cache(false);
    ASSERT_TRUE(cache.Initialize(0));
    const QString path = cache.GetCacheTempFileName();
    // Unmaps but keeps both the file and the storage's name for it, which is why the later
    // Initialize comes back to the same path. With no room left, the capacity index is 0 - 1 = -1.
    EXPECT_EQ(cache.RemoveStorage(false), 0);
    EXPECT_FALSE(cache.IsMapped());
    EXPECT_EQ(cache.GetCapacityIndex(), -1);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(cache.Initialize(0));
    EXPECT_EQ(cache.GetCacheTempFileName(), path);
    cache.RemoveStorage(true);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(StorageFileTest, ADestroyedStorageDeletesOnlyItsOwnFileNotOneLaterPutAtItsPath)
{
    // An opened workbook unpacks files named as the live storages of the same
    // run; the reset that follows must not delete them.
    struct Case
    {
        const char* replacement; // how the path gets a file of its own
        bool kept;
    };
    // In the two middle cases the path is unchanged but the file behind it is another one, so a
    // storage cannot go by the name alone when it deletes.
    for (const Case c : {Case{"none", false}, Case{"renamed over", true}, Case{"removed and written", true},
                         Case{"opened storage", false}}) {
        QString path;
        const QByteArray other("opened data");
        {
            auto cache = std::make_unique<ZDataCache>(false);
            ASSERT_TRUE(cache->Initialize(0));
            ASSERT_EQ(cache->AddData(ZDataValue(4.5)), DataError::NoError);
            path = cache->GetCacheTempFileName();
            const QString name(c.replacement);
            if (name == "renamed over") {
                QFile fresh(path + ".new");
                ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
                fresh.write(other);
                // Closed before the rename so that the buffered bytes are in the file by the time
                // it takes over the path.
                fresh.close();
                ASSERT_EQ(std::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()),
                          0);
            } else if (name == "removed and written") {
                ASSERT_TRUE(QFile::remove(path));
                QFile fresh(path);
                ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
                fresh.write(other);
            } else if (name == "opened storage") {
                // A storage that opened the file from a document owns it like one that made it.
                QDomElement element = NewElement();
                cache->Save(element);
                // The first storage is saved, told not to release its file and destroyed before
                // the second one opens it, so the file has one owner at a time. The reset flag is
                // still off at this point.
                cache->SetReleaseStorageOnDestroy(false);
                cache.reset();
                cache = std::make_unique<ZDataCache>(false);
                cache->Open(element);
                ASSERT_TRUE(cache->IsMapped());
            }
            // Takes effect when the block ends and the unique_ptr destroys whichever storage it
            // holds by then.
            ZModuleInstance::SetModuleRequiresHardReset(true);
        }
        ZModuleInstance::SetModuleRequiresHardReset(false);
        EXPECT_EQ(QFile::exists(path), c.kept) << c.replacement;
        if (c.kept) {
            QFile kept(path);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            // The content is compared as well, since a file that merely exists could still have
            // been written over by the dying storage.
            EXPECT_EQ(kept.readAll(), other) << c.replacement;
            kept.remove();
        }
    }
}
