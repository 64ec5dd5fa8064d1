// Storages on a disk that fills up: the room of a storage file is reserved
// before it is mapped, so that a store never meets a page the disk has no room
// for (which would end the program with SIGBUS).
#include "LogCapture.h"
#include "StagingFolder.h"

#include "Storage/ZDataCache.h"
#include "Storage/ZStringCache.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

using ZData::DataError;

namespace {

using FullDiskTest = StagingFolderTest;

// A file system that reserves no room, while it lives: the storages write zeros instead.
class NoReservation
{
public:
    NoReservation() : mOld(ZStorageCacheBase::sReserveFileRoom)
    {
        ZStorageCacheBase::sReserveFileRoom = [](int, qint64, qint64) { return int(EOPNOTSUPP); };
    }
    ~NoReservation() { ZStorageCacheBase::sReserveFileRoom = mOld; }

private:
    ZStorageCacheBase::ReserveFileRoom mOld;
};

enum class Reservation { Reserved, ZerosWritten };

const char* Name(Reservation r) { return r == Reservation::Reserved ? "reserved" : "zeros written"; }

// Bytes of the file that lie on the disk (not a hole).
qint64 AllocatedBytes(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

std::vector<double> Numbers(const IDataStorage& storage)
{
    unsigned int count = storage.GetDataSize();
    QVector<ZDataValue> values;
    std::vector<double> out;
    if (count && storage.GetDataRangeAtIndex(0, count, values) == DataError::NoError)
        for (const ZDataValue& v : values)
            out.push_back(v.GetNumber());
    return out;
}

QStringList Texts(const IDataStorage& storage)
{
    unsigned int count = storage.GetDataSize();
    QVector<ZStringValue> values;
    QStringList out;
    if (count && storage.GetDataRangeAtIndex(0, count, values) == DataError::NoError)
        for (const ZStringValue& v : values)
            out << v.GetText();
    return out;
}

// The storage saved into an element and opened from it again, as a saved experiment is.
template <class Storage>
std::unique_ptr<Storage> Reopened(IDataStorage& saved, QDomElement element)
{
    saved.Save(element);
    auto opened = std::make_unique<Storage>();
    opened->Open(element);
    return opened;
}

} // namespace

// Appends of one value, of short ranges (stored through the mapping) and of long
// ones (written through the file) until the 1 MB disk is full, with the room
// reserved by the file system and, where it has no way to, with zeros.
TEST_F(FullDiskTest, NumbersAppendedOntoAFullDiskAreRefusedAndTheStoredOnesStay)
{
    for (const Reservation reservation : {Reservation::Reserved, Reservation::ZerosWritten}) {
        for (const unsigned int block : {1u, 100u, 7000u}) {
            SCOPED_TRACE(testing::Message() << Name(reservation) << ", blocks of " << block);
            SmallDataDisk disk(*this, 1024);
            if (!disk.IsMounted())
                GTEST_SKIP() << disk.Reason();
            std::unique_ptr<NoReservation> zeros(reservation == Reservation::ZerosWritten ? new NoReservation
                                                                                          : nullptr);
            ZDataCache cache(false);
            ASSERT_TRUE(cache.Initialize(0));
            std::vector<double> expected;
            const auto append = [&cache, block, &expected] {
                QVector<ZDataValue> values;
                for (unsigned int i = 0; i < block; ++i)
                    values.append(ZDataValue(double(expected.size() + i)));
                return block == 1 ? cache.AddData(values[0]) : cache.AddDataRange(values);
            };
            DataError::Enum result = DataError::NoError;
            while (expected.size() < 1000000 && (result = append()) == DataError::NoError)
                for (unsigned int i = 0; i < block; ++i)
                    expected.push_back(double(expected.size()));
            EXPECT_EQ(result, DataError::FileSystemError);
            EXPECT_TRUE(cache.HasStorageFailed());
            EXPECT_GT(expected.size(), 60000u) << "most of the disk holds values";
            EXPECT_EQ(append(), DataError::FileSystemError) << "refused again, without another try to grow";
            EXPECT_EQ(Numbers(cache), expected);

            EXPECT_EQ(Numbers(*Reopened<ZDataCache>(cache, NewElement())), expected) << "saved and opened again";

            // A storage made on the full disk gets no room and takes no values.
            ZDataCache late(false);
            EXPECT_FALSE(late.Initialize(100000));
            EXPECT_EQ(late.AddData(ZDataValue(1.0)), DataError::FileSystemError);
            EXPECT_EQ(late.GetDataSize(), 0u);
        }
    }
}

// The growth that fails on the full disk is logged with the refusal's own reason,
// whether the file system refused the reservation or the write of the zeros.
TEST_F(FullDiskTest, AGrowthRefusedOnAFullDiskIsLoggedWithItsReason)
{
    for (const Reservation reservation : {Reservation::Reserved, Reservation::ZerosWritten}) {
        SCOPED_TRACE(Name(reservation));
        SmallDataDisk disk(*this, 1024);
        if (!disk.IsMounted())
            GTEST_SKIP() << disk.Reason();
        std::unique_ptr<NoReservation> zeros(reservation == Reservation::ZerosWritten ? new NoReservation : nullptr);
        ZDataCache cache(false);
        ASSERT_TRUE(cache.Initialize(0));
        LogCapture log;
        DataError::Enum result = DataError::NoError;
        for (unsigned int i = 0; i < 1000000 && result == DataError::NoError; ++i)
            result = cache.AddData(ZDataValue(double(i)));
        ASSERT_EQ(result, DataError::FileSystemError);
        const QStringList failures
            = log.Lines().filter(QStringLiteral("ZStorageCacheBase::IncreaseStorageBytes: Failed to resize file"));
        ASSERT_EQ(failures.size(), 1) << log.Lines().join('\n').toStdString();
        EXPECT_TRUE(failures.first().contains(QStringLiteral("error = %1 (No space left on device),").arg(ENOSPC)))
            << failures.first().toStdString();
    }
}

TEST_F(FullDiskTest, TextsAppendedOntoAFullDiskAreRefusedAndTheStoredOnesStay)
{
    SmallDataDisk disk(*this, 1024);
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason();
    ZStringCache cache(false);
    ASSERT_TRUE(cache.Initialize(0));
    QStringList expected;
    DataError::Enum result = DataError::NoError;
    while (result == DataError::NoError && expected.size() < 10000) {
        const QString text = QString(2000, QChar('a' + expected.size() % 26));
        result = cache.AddData(ZStringValue(text));
        if (result == DataError::NoError)
            expected << text;
    }
    EXPECT_EQ(result, DataError::FileSystemError);
    EXPECT_GT(expected.size(), 100);
    EXPECT_EQ(Texts(cache), expected);

    EXPECT_EQ(Texts(*Reopened<ZStringCache>(cache, NewElement())), expected) << "saved and opened again";
}

// No byte of a storage file's mapping is a hole, whether the file system
// reserves the room or, having no way to, the storage writes its zeros; the
// values survive the growths.
TEST_F(FullDiskTest, TheRoomOfAStorageFileIsOnTheDiskBeforeItIsMapped)
{
    for (const Reservation reservation : {Reservation::Reserved, Reservation::ZerosWritten}) {
        SCOPED_TRACE(Name(reservation));
        std::unique_ptr<NoReservation> zeros(reservation == Reservation::ZerosWritten ? new NoReservation : nullptr);
        ZDataCache cache(false);
        cache.SetRemoveFileOnDestroy(true);
        ASSERT_TRUE(cache.Initialize(5000));
        const QString path = cache.GetCacheTempFileName();
        EXPECT_GE(AllocatedBytes(path), 60000);
        std::vector<double> expected;
        for (int i = 0; i < 12000; ++i) {
            ASSERT_EQ(cache.AddData(ZDataValue(i * 0.5)), DataError::NoError);
            expected.push_back(i * 0.5);
        }
        EXPECT_EQ(cache.GetMappedBytes(), 240000u);
        EXPECT_EQ(QFileInfo(path).size(), 240000);
        EXPECT_GE(AllocatedBytes(path), 240000);
        EXPECT_EQ(Numbers(cache), expected);
    }
}

// A deleted storage's file is closed on a thread of its own, so its room may
// come free a little after its name has gone: a storage made right after it,
// needing that room, still gets it, and the deleted file is gone at once.
TEST_F(FullDiskTest, TheRoomOfADeletedStorageServesTheNextOne)
{
    for (const Reservation reservation : {Reservation::Reserved, Reservation::ZerosWritten}) {
        SCOPED_TRACE(Name(reservation));
        SmallDataDisk disk(*this, 1024);
        if (!disk.IsMounted())
            GTEST_SKIP() << disk.Reason();
        std::unique_ptr<NoReservation> zeros(reservation == Reservation::ZerosWritten ? new NoReservation : nullptr);
        // Most of the disk, so that two such files never fit at once.
        constexpr unsigned int kValues = 60000;
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            auto cache = std::make_unique<ZDataCache>(false);
            cache->SetRemoveFileOnDestroy(true);
            ASSERT_TRUE(cache->Initialize(kValues));
            for (unsigned int i = 0; i < kValues; i += 1000)
                ASSERT_EQ(cache->AddData(ZDataValue(double(i))), DataError::NoError);
            const QString path = cache->GetCacheTempFileName();
            cache.reset();
            EXPECT_FALSE(QFile::exists(path)) << "the name goes with the storage";
        }
    }
}
