// Numeric and text storages write the never-written pages ahead of their
// stores with zeros; the file must hold exactly the bytes it held without that.
#include "StagingFolder.h"

#include "Storage/ZDataCache.h"
#include "Storage/ZStorageRecord.h"
#include "Storage/ZStringCache.h"

#include <QDomElement>

#include <algorithm>
#include <functional>
#include <memory>

using ZData::DataError;

namespace {

using FreshPagesTest = StagingFolderTest;

// The same storages storing every byte as they come.
class StoringDataCache : public ZDataCache
{
public:
    StoringDataCache() : ZDataCache(false) { SetWriteFreshBytesAhead(false); }
};

class StoringStringCache : public ZStringCache
{
public:
    StoringStringCache() : ZStringCache(false) { SetWriteFreshBytesAhead(false); }
};

QVector<ZDataValue> Numbers(double from, int count, unsigned int attributes = 0)
{
    QVector<ZDataValue> out;
    for (int i = 0; i < count; ++i)
        out.append(ZDataValue(attributes, from + i));
    return out;
}

// Both storages hold the same values in the same bytes of the same file.
void ExpectTheSameFile(const StagingFolder& staging, const ZStorageCacheBase& a, const ZStorageCacheBase& b)
{
    ASSERT_EQ(a.GetDataSize(), b.GetDataSize());
    ASSERT_EQ(a.GetNonPreviewDataSize(), b.GetNonPreviewDataSize());
    ASSERT_EQ(a.GetUsedBytes(), b.GetUsedBytes());
    ASSERT_EQ(a.GetMappedBytes(), b.GetMappedBytes());
    const QByteArray aBytes = staging.FileBytes(a.GetRelativePath());
    const QByteArray bBytes = staging.FileBytes(b.GetRelativePath());
    ASSERT_EQ(aBytes.size(), bBytes.size());
    EXPECT_TRUE(aBytes == bBytes);
}

// Every kind of write, across many growths of the file: single values,
// inserts inside and past the end, range writes past the end with a gap,
// one range long enough to go through the file, deletes that leave old
// records behind the last, and raw records put into the mapping.
void Exercise(ZDataCache& cache)
{
    ASSERT_TRUE(cache.Initialize(16));
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(cache.AddData(ZDataValue(i * 0.5)), DataError::NoError);
    ASSERT_EQ(cache.InsertDataAtIndex(5, ZDataValue(0x400, -1.0)), DataError::NoError);
    ASSERT_EQ(cache.InsertDataAtIndex(cache.GetDataSize() + 3, ZDataValue(7.0)), DataError::NoError);
    QVector<ZDataValue> range = Numbers(10000.0, 100, 0x100);
    ASSERT_EQ(cache.ModifyDataRangeAtIndex(cache.GetDataSize() + 2, range), DataError::NoError);
    QVector<ZDataValue> longRange = Numbers(20000.0, 10000);
    ASSERT_EQ(cache.AddDataRange(longRange), DataError::NoError);
    ASSERT_EQ(cache.DeleteDataRange(100, 2000), DataError::NoError);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(cache.AddData(ZDataValue(-i * 0.25)), DataError::NoError);
    QVector<ZDataValue> inside = Numbers(30000.0, 20);
    ASSERT_EQ(cache.InsertDataRangeAtIndex(50, inside), DataError::NoError);
    QVector<ZDataValue> beyond = Numbers(40000.0, 30);
    ASSERT_EQ(cache.InsertDataRangeAtIndex(cache.GetDataSize() + 5, beyond), DataError::NoError);
    const unsigned int count = cache.GetDataSize();
    ASSERT_TRUE(cache.EnsureCapacity(count + 40000));
    for (unsigned int i = 0; i < 10; ++i)
        ZDataValue(0x400u, 50000.0 + i).StoreValueInBuffer(cache.GetDataPtr(count + i));
    cache.ReviewNewRawDataBytesAfterWrite(cache.GetDataPtr(count), cache.GetDataPtr(count + 10));
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(cache.AddData(ZDataValue(60000.0 + i)), DataError::NoError);
}

TEST_F(FreshPagesTest, StoresAfterTheFreshPagesWereWrittenLeaveTheSameFile)
{
    ZDataCache ahead(false);
    StoringDataCache storing;
    ahead.SetRemoveFileOnDestroy(true);
    storing.SetRemoveFileOnDestroy(true);
    Exercise(ahead);
    Exercise(storing);
    ExpectTheSameFile(*this, ahead, storing);
}

// Texts appended one at a time and in ranges across many growths, changed in
// place and to other lengths, deleted so that old records lie behind the last,
// inserted and appended again.
void Exercise(ZStringCache& cache)
{
    ASSERT_TRUE(cache.Initialize(16));
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(cache.AddData(ZStringValue(QStringLiteral("text %1").arg(i))), DataError::NoError);
    QVector<ZStringValue> range;
    for (int i = 0; i < 3000; ++i)
        range.append(ZStringValue(QString(i % 50, QChar('a' + i % 26))));
    ASSERT_EQ(cache.AddDataRange(range), DataError::NoError);
    ASSERT_EQ(cache.ModifyDataAtIndex(7, ZStringValue(QStringLiteral("text 0007"))), DataError::NoError);
    ASSERT_EQ(cache.ModifyDataAtIndex(9, ZStringValue(QStringLiteral("t"))), DataError::NoError);
    ASSERT_EQ(cache.DeleteDataRange(100, 5000), DataError::NoError);
    ASSERT_EQ(cache.InsertDataAtIndex(50, ZStringValue(QStringLiteral("inserted"))), DataError::NoError);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(cache.AddData(ZStringValue(QStringLiteral("again %1").arg(i))), DataError::NoError);
}

TEST_F(FreshPagesTest, TextsStoredAfterTheFreshPagesWereWrittenLeaveTheSameFile)
{
    ZStringCache ahead(false);
    StoringStringCache storing;
    ahead.SetRemoveFileOnDestroy(true);
    storing.SetRemoveFileOnDestroy(true);
    Exercise(ahead);
    Exercise(storing);
    ExpectTheSameFile(*this, ahead, storing);
}

// The room readied ahead of an append holds what it held: the same file, values and counts, whether the room
// lies inside the mapping, reaches past it, follows deletes that left old records behind the last value, or
// is asked for again.
TEST_F(FreshPagesTest, RoomReadiedAheadOfAppendsLeavesTheSameFile)
{
    auto run = [](ZDataCache& cache, bool ready) {
        ASSERT_TRUE(cache.Initialize(16));
        auto readyRoom = [&](unsigned int count) {
            if (!ready)
                return;
            const unsigned int size = cache.GetDataSize();
            const unsigned int kept = cache.GetNonPreviewDataSize();
            cache.ReadyRoomAhead(count);
            ASSERT_EQ(cache.GetDataSize(), size);
            ASSERT_EQ(cache.GetNonPreviewDataSize(), kept);
        };
        readyRoom(0);
        readyRoom(100);
        QVector<ZDataValue> first = Numbers(1.0, 3000, 0x100);
        ASSERT_EQ(cache.AddDataRange(first), DataError::NoError);
        readyRoom(1u << 30);
        QVector<ZDataValue> second = Numbers(5000.0, 20000);
        ASSERT_EQ(cache.ModifyDataRangeAtIndex(cache.GetDataSize(), second), DataError::NoError);
        ASSERT_EQ(cache.DeleteDataRange(100, 15000), DataError::NoError);
        readyRoom(40000);
        readyRoom(40000);
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ(cache.AddData(ZDataValue(0x400u, -0.5 * i)), DataError::NoError);
        ASSERT_TRUE(cache.EnsureCapacity(cache.GetDataSize() + 90000));
        readyRoom(90000);
        QVector<ZDataValue> third = Numbers(-9000.0, 60000);
        ASSERT_EQ(cache.ModifyDataRangeAtIndex(cache.GetDataSize() + 3, third), DataError::NoError);
    };
    ZDataCache readied(false);
    ZDataCache plain(false);
    readied.SetRemoveFileOnDestroy(true);
    plain.SetRemoveFileOnDestroy(true);
    run(readied, true);
    run(plain, false);
    ExpectTheSameFile(*this, readied, plain);
}

// A storage that stores every byte as it comes readies nothing.
TEST_F(FreshPagesTest, AStorageStoringAsItGoesReadiesNoRoom)
{
    StoringDataCache storing;
    storing.SetRemoveFileOnDestroy(true);
    ASSERT_TRUE(storing.Initialize(100000));
    QVector<ZDataValue> values = Numbers(1.0, 10);
    ASSERT_EQ(storing.AddDataRange(values), DataError::NoError);
    const QByteArray before = FileBytes(storing.GetRelativePath());
    storing.ReadyRoomAhead(50000);
    EXPECT_EQ(storing.GetDataSize(), 10u);
    EXPECT_TRUE(FileBytes(storing.GetRelativePath()) == before);
}

TEST_F(FreshPagesTest, AnOpenedFileKeepsTheBytesItHeldBehindItsValues)
{
    // Both files hold old records behind their last value when they are opened again.
    auto make = [&](ZDataCache& cache, QDomElement element) {
        ASSERT_TRUE(cache.Initialize(16));
        QVector<ZDataValue> values = Numbers(1.0, 5000);
        ASSERT_EQ(cache.AddDataRange(values), DataError::NoError);
        ASSERT_EQ(cache.DeleteDataRange(10, 4000), DataError::NoError);
        cache.Save(element);
    };
    QDomElement aheadElement = NewElement();
    QDomElement storingElement = NewElement();
    QString aheadPath;
    QString storingPath;
    {
        ZDataCache ahead(false);
        StoringDataCache storing;
        ahead.SetReleaseStorageOnDestroy(false);
        storing.SetReleaseStorageOnDestroy(false);
        make(ahead, aheadElement);
        make(storing, storingElement);
        aheadPath = ahead.GetRelativePath();
        storingPath = storing.GetRelativePath();
    }
    ZDataCache ahead(false);
    StoringDataCache storing;
    ahead.SetRemoveFileOnDestroy(true);
    storing.SetRemoveFileOnDestroy(true);
    ahead.Open(aheadElement);
    storing.Open(storingElement);
    ASSERT_EQ(ahead.GetDataSize(), 1009u);
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(ahead.AddData(ZDataValue(-1.0 * i)), DataError::NoError);
        ASSERT_EQ(storing.AddData(ZDataValue(-1.0 * i)), DataError::NoError);
        if (i == 1000) {
            // Behind the last value the old records are still there.
            EXPECT_TRUE(FileBytes(aheadPath) == FileBytes(storingPath));
        }
    }
    EXPECT_TRUE(FileBytes(aheadPath) == FileBytes(storingPath));
}

} // namespace

// Long ranges go through the file in writes that end on its megabyte
// boundaries, the record across a boundary split between two of them: from
// any offset, the file holds each record's twelve bytes where it belongs and
// zeros behind the last.
TEST_F(FreshPagesTest, LongRangesWrittenThroughTheFileInPiecesLeaveEveryRecordInPlace)
{
    for (const int before : {0, 1, 7, 87381, 87382, 174762}) {
        SCOPED_TRACE(before);
        ZDataCache cache(false);
        cache.SetRemoveFileOnDestroy(true);
        ASSERT_TRUE(cache.Initialize(16));
        QVector<ZDataValue> expected;
        for (int i = 0; i < before; ++i) {
            expected.append(ZDataValue(unsigned(i % 3 == 0 ? 0x400 : 0), 0.5 * i));
            ASSERT_EQ(cache.AddData(expected.back()), DataError::NoError);
        }
        // About three megabytes: the pieces' boundaries fall inside records.
        QVector<ZDataValue> range;
        for (int i = 0; i < 262147; ++i)
            range.append(ZDataValue(unsigned(i % 5 == 0 ? 0x100 : 0), -1.25 * i + 3.0));
        expected += range;
        ASSERT_EQ(cache.AddDataRange(range), DataError::NoError);
        ASSERT_EQ(cache.GetDataSize(), unsigned(expected.size()));
        const QByteArray bytes = FileBytes(cache.GetRelativePath());
        ASSERT_EQ(unsigned(bytes.size()), cache.GetMappedBytes());
        QByteArray want(bytes.size(), '\0');
        for (int i = 0; i < expected.size(); ++i)
            ZStorageRecord::Write(reinterpret_cast<unsigned char*>(want.data()) + 12 * i, expected[i]);
        ASSERT_TRUE(bytes == want);
        EXPECT_EQ(cache.GetNonPreviewDataSize(), unsigned(std::count_if(expected.begin(), expected.end(), [](const ZDataValue& v) {
                      return (v.GetState() & 0x400u) == 0;
                  })));
    }
}
