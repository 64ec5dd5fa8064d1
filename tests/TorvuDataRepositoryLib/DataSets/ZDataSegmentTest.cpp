/*
 * Checks that a data segment keeps its dependent and independent storages in step, above all when
 * one of them fails during a change. The fixture's segment holds the values 10, 11, 12 over 0, 1,
 * 2 at the indexes 5 to 7. Tests switch on a failure in a FailingStorage, call the segment and
 * compare both storages with their earlier content. As a failed call must leave no trace, several
 * can follow one another on the same segment. The last tests cover saving, opening and linking.
 */
#include "Storage/StagingFolder.h"

#include "DataSets/ZDataSegment.h"
#include "DataSets/ZDataSegmentOwner.h"
#include "FailingStorage.h"
#include "Storage/ZDataCache.h"
#include "Storage/ZIndexCache.h"
#include "Storage/ZIntervalCache.h"
#include "Storage/ZParameterReferenceCache.h"
#include "Storage/ZStringCache.h"

#include <memory>
#include <vector>

using ZData::DataError;

namespace {

// Reads by storage position from 0, not by segment index, and shows an empty value as -999.
std::vector<double> Values(const IDataStorage& s)
{
    std::vector<double> out;
    for (unsigned i = 0; i < s.GetDataSize(); ++i) {
        ZDataValue v;
        s.GetDataAtIndex(i, v);
        out.push_back(v.IsEmpty() ? -999.0 : v.GetNumber());
    }
    return out;
}

// Keeps only the addresses, in the order of the notifications, so a test can compare them.
class RecordingOwner : public ZDataSegmentOwner
{
public:
    void NotifyLinkedSegmentDeleted(ZDataSegment& segment) override { mNotified.push_back(&segment); }
    std::vector<ZDataSegment*> mNotified;
};

// A segment over a numeric dependent buffer and an independent storage that fails on demand.
class DataSegmentTest : public StagingFolderTest
{
protected:
    void SetUp() override
    {
        StagingFolderTest::SetUp();
        // The storages are handed to the segment and no test deletes them. The raw pointers let a
        // test look past the segment into each storage.
        mDependent = new ZDataCache(false);
        ASSERT_TRUE(mDependent->Initialize(0));
        mIndependent = new FailingStorage();
        mSegment = std::make_unique<ZDataSegment>(mDependent, mIndependent, &mOwner);
        // A start other than 0 keeps index and position apart: index 6 is position 1. With a start
        // of 0, code that mixed them up would still pass.
        mSegment->SetStartIndex(5);
        // Appending takes the independent value first, whereas the constructor takes the dependent
        // storage first.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(mSegment->AppendDataValue(ZDataValue(double(i)), ZDataValue(10.0 + i)), DataError::NoError);
    }
    void ExpectUnchanged()
    {
        EXPECT_EQ(Values(*mDependent), (std::vector<double>{10, 11, 12}));
        EXPECT_EQ(Values(*mIndependent), (std::vector<double>{0, 1, 2}));
    }

    // Declared before mSegment, so the owner is still there when the segment is destroyed.
    RecordingOwner mOwner;
    ZDataCache* mDependent = nullptr;
    FailingStorage* mIndependent = nullptr;
    std::unique_ptr<ZDataSegment> mSegment;
};

} // namespace

TEST_F(DataSegmentTest, IndexesMapToStoragePositions)
{
    // Start 5 plus three values minus one is 7. The cases below try both ends and the index just
    // outside each.
    EXPECT_EQ(mSegment->GetEndIndex(), 7u);
    ZDataValue v;
    struct Case
    {
        unsigned index;
        DataError::Enum result;
    };
    for (const Case c : {Case{4, DataError::InvalidIndex}, Case{5, DataError::NoError}, Case{7, DataError::NoError},
                         Case{8, DataError::InvalidIndex}})
        EXPECT_EQ(mSegment->GetDataAtIndex(c.index, v), c.result) << c.index;
    mSegment->GetIndependentVarAtIndex(6, v);
    EXPECT_EQ(v.GetNumber(), 1.0);

    ZDataSegment empty(new ZDataCache(false), new ZIndexCache(), &mOwner);
    empty.SetStartIndex(0);
    // 0 + 0 − 1 wraps round to the largest unsigned value. Index 0 therefore lies within the
    // segment's range, and it is the storage that refuses it.
    EXPECT_EQ(empty.GetEndIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(empty.GetDataAtIndex(0, v), DataError::InvalidIndex) << "the storage's own answer";
    // No start index is set here, and index 0 is refused.
    ZDataSegment unplaced(new ZDataCache(false), new ZIndexCache(), &mOwner);
    EXPECT_EQ(unplaced.GetDataAtIndex(0, v), DataError::InvalidIndex);
}

TEST_F(DataSegmentTest, FailedAppendsLeaveBothStoragesAsTheyWere)
{
    // Only the independent storage fails, so a value that has already reached the dependent one
    // has to be taken out again.
    mIndependent->mFailAdd = true;
    EXPECT_EQ(mSegment->AppendDataValue(ZDataValue(3.0), ZDataValue(13.0)), DataError::FileSystemError);
    ExpectUnchanged();
    QVector<ZDataValue> ind{ZDataValue(3.0), ZDataValue(4.0)}, dep{ZDataValue(13.0), ZDataValue(14.0)};
    EXPECT_EQ(mSegment->AppendDataRange(ind, dep), DataError::FileSystemError);
    ExpectUnchanged();
    // Two points of two columns each, independent before dependent: (3, 13) and (4, 14).
    double raw[] = {3.0, 13.0, 4.0, 14.0};
    EXPECT_EQ(mSegment->AppendRawDataRange(raw, raw + 4, 2, 2, 0), DataError::FileSystemError);
    ExpectUnchanged();
    mIndependent->mFailAdd = false;
    // The same points go in once the failure is off. They land directly behind the first three, so
    // the failed attempts left nothing behind.
    EXPECT_EQ(mSegment->AppendRawDataRange(raw, raw + 4, 2, 2, 0x400u), DataError::NoError);
    EXPECT_EQ(Values(*mDependent), (std::vector<double>{10, 11, 12, 13, 14}));
    EXPECT_EQ(Values(*mIndependent), (std::vector<double>{0, 1, 2, 3, 4}));
}

TEST_F(DataSegmentTest, FailedInsertionsAreUndone)
{
    mIndependent->mFailInsert = true;
    EXPECT_EQ(mSegment->InsertDataAtIndex(6, ZDataValue(0.5), ZDataValue(10.5)), DataError::FileSystemError);
    ExpectUnchanged();
    // Index 10 is position 5 and the last value is at position 2, so the insertion also has to
    // fill positions 3 and 4.
    EXPECT_EQ(mSegment->InsertDataAtIndex(10, ZDataValue(5.0), ZDataValue(15.0)), DataError::FileSystemError);
    ExpectUnchanged() /* every dependent position the insertion past the end added is gone */;
    QVector<ZDataValue> ind{ZDataValue(0.5)}, dep{ZDataValue(10.5)};
    EXPECT_EQ(mSegment->InsertDataRangeAtIndex(5, ind, dep), DataError::FileSystemError);
    ExpectUnchanged();
    // Index 4 lies before the segment. It is refused as an index, before the storage's failure can
    // matter.
    EXPECT_EQ(mSegment->InsertDataAtIndex(4, ZDataValue(0.5), ZDataValue(10.5)), DataError::InvalidIndex);

    // A dependent storage that fills part of the way and then fails.
    auto* failing = new FailingStorage();
    ZDataSegment segment(failing, new ZIndexCache(), &mOwner);
    segment.SetStartIndex(0);
    ASSERT_EQ(segment.AppendDataValue(ZDataValue(0.0), ZDataValue(1.0)), DataError::NoError);
    failing->mFailInsert = true;
    // Inserting at position 4 into a storage of one value needs positions 1 to 3 filled first. The
    // storage keeps that filling when it fails, so the segment has to cut it back to one value.
    failing->mFillBeforeFailing = true;
    EXPECT_EQ(segment.InsertDataAtIndex(4, ZDataValue(4.0), ZDataValue(5.0)), DataError::FileSystemError);
    EXPECT_EQ(failing->GetDataSize(), 1u);
    EXPECT_EQ(segment.GetIndependentStorage()->GetDataSize(), 1u);
}

TEST_F(DataSegmentTest, FailedModificationsWriteTheOldValuesBack)
{
    mIndependent->mFailModify = true;
    EXPECT_EQ(mSegment->ModifyDataAtIndex(6, ZDataValue(9.0), ZDataValue(99.0)), DataError::FileSystemError);
    ExpectUnchanged();
    QVector<ZDataValue> ind{ZDataValue(8.0), ZDataValue(9.0), ZDataValue(10.0)};
    QVector<ZDataValue> dep{ZDataValue(98.0), ZDataValue(99.0), ZDataValue(100.0)};
    // From index 6 the three values cover positions 1 to 3. Two replace old values and the third
    // is added, so undoing means both removing and writing back.
    EXPECT_EQ(mSegment->ModifyDataRangeAtIndex(6, ind, dep), DataError::FileSystemError);
    ExpectUnchanged() /* the value added past the end went first */;
    // An empty value in last place shortens the dependent storage to two, so writing the old value
    // back has to lengthen it again.
    EXPECT_EQ(mSegment->ModifyDataAtIndex(7, ZDataValue(9.0), ZDataValue()), DataError::FileSystemError);
    ExpectUnchanged() /* a cleared, trimmed last value comes back */;
}

TEST_F(DataSegmentTest, UnreadableDependentValuesChangeTheIndependentStorageFirst)
{
    auto* dependent = new FailingStorage();
    auto* independent = new FailingStorage();
    ZDataSegment segment(dependent, independent, &mOwner);
    segment.SetStartIndex(0);
    for (int i = 0; i < 3; ++i)
        segment.AppendDataValue(ZDataValue(double(i)), ZDataValue(10.0 + i));
    // An old dependent value that cannot be read could not be restored later. Changing the
    // independent storage first keeps the undo possible, since its old value can be read when the
    // dependent change then fails.
    dependent->mFailRead = true;
    dependent->mFailModify = true;
    EXPECT_EQ(segment.ModifyDataAtIndex(1, ZDataValue(7.0), ZDataValue(77.0)), DataError::FileSystemError);
    EXPECT_EQ(Values(*independent), (std::vector<double>{0, 1, 2}));
    dependent->mFailDelete = true;
    EXPECT_EQ(segment.DeleteDataAtIndex(1), DataError::FileSystemError);
    EXPECT_EQ(Values(*independent), (std::vector<double>{0, 1, 2}));
    // Now neither old value can be read, so the deletion is refused with another error before
    // anything is removed.
    independent->mFailRead = true;
    EXPECT_EQ(segment.DeleteDataAtIndex(1), DataError::StorageBufferError) << "nothing to undo with";
    EXPECT_EQ(dependent->GetDataSize(), 3u);
}

TEST_F(DataSegmentTest, FailedDeletionsInsertTheOldValuesAgain)
{
    mIndependent->mFailDelete = true;
    EXPECT_EQ(mSegment->DeleteDataAtIndex(6), DataError::FileSystemError);
    ExpectUnchanged();
    // The last index may lie past the end: 5 to 20 covers all three values, and all three have to
    // come back.
    EXPECT_EQ(mSegment->DeleteDataRange(5, 20), DataError::FileSystemError);
    ExpectUnchanged();
    mIndependent->mFailDelete = false;
    // Index 6 is position 1, so positions 1 and 2 go and only the first point stays.
    EXPECT_EQ(mSegment->DeleteDataRange(6, 20), DataError::NoError);
    EXPECT_EQ(Values(*mDependent), (std::vector<double>{10}));
    EXPECT_EQ(Values(*mIndependent), (std::vector<double>{0}));

    // An interval storage refuses a hole in its sequence.
    auto* interval = new ZIntervalCache(1.0);
    auto* numbers = new ZDataCache(false);
    numbers->Initialize(0);
    ZDataSegment timed(numbers, interval, &mOwner);
    timed.SetStartIndex(0);
    for (int i = 0; i < 4; ++i)
        timed.AppendDataValue(ZDataValue(0.0), ZDataValue(20.0 + i));
    // Removing positions 1 and 2 of four would leave position 3 behind a gap, which evenly spaced
    // times cannot express. The dependent values must be back as well.
    EXPECT_EQ(timed.DeleteDataRange(1, 2), DataError::InvalidOperation);
    EXPECT_EQ(Values(*numbers), (std::vector<double>{20, 21, 22, 23}));
    EXPECT_EQ(interval->GetDataSize(), 4u);
}

TEST_F(DataSegmentTest, DependentOnlyChangesPastTheEndAreRefused)
{
    QVector<ZDataValue> inside{ZDataValue(51.0)};
    EXPECT_EQ(mSegment->ModifyDependentDataRangeAtIndex(6, inside), DataError::NoError);
    EXPECT_EQ(Values(*mDependent), (std::vector<double>{10, 51, 12}));
    QVector<ZDataValue> past{ZDataValue(52.0), ZDataValue(53.0)};
    // Index 7 is position 2, so 52 would replace 12 and 53 would have no independent value beside
    // it. The whole call is undone, including the part that fits.
    EXPECT_EQ(mSegment->ModifyDependentDataRangeAtIndex(7, past), DataError::InvalidOperation);
    EXPECT_EQ(Values(*mDependent), (std::vector<double>{10, 51, 12})) << "undone: both stay the same length";

    auto* interval = new ZIntervalCache(1.0);
    auto* numbers = new ZDataCache(false);
    numbers->Initialize(0);
    ZDataSegment timed(numbers, interval, &mOwner);
    timed.SetStartIndex(0);
    timed.AppendDataValue(ZDataValue(0.0), ZDataValue(1.0));
    // The same rule holds for computed times: two values from position 0 do not fit a segment of
    // one.
    EXPECT_EQ(timed.ModifyDependentDataRangeAtIndex(0, past), DataError::InvalidOperation);
    EXPECT_EQ(numbers->GetDataSize(), interval->GetDataSize());
}

TEST_F(DataSegmentTest, ComputedIndependentStoragesFollowTheDependentSize)
{
    auto* numbers = new ZDataCache(false);
    numbers->Initialize(0);
    auto* index = new ZIndexCache();
    ZDataSegment segment(numbers, index, &mOwner);
    segment.SetStartIndex(0);
    for (int i = 0; i < 3; ++i)
        segment.AppendDataValue(ZDataValue(double(i)), ZDataValue(1.0 + i));
    // The empty value in last place trims the dependent storage to two, and the index storage,
    // which only counts, has to shrink with it.
    EXPECT_EQ(segment.ModifyDataAtIndex(2, ZDataValue(2.0), ZDataValue()), DataError::NoError);
    EXPECT_EQ(numbers->GetDataSize(), 2u);
    EXPECT_EQ(index->GetDataSize(), 2u);
}

TEST_F(DataSegmentTest, SaveAndOpenByStorageKind)
{
    QDomElement e = NewElement();
    auto* numbers = new ZDataCache(false);
    ASSERT_TRUE(numbers->Initialize(0));
    ZDataSegment timed(numbers, new ZIntervalCache(0.25), &mOwner);
    timed.SetStartIndex(0);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(timed.AppendDataValue(ZDataValue(1.0), ZDataValue(10.0 + i)), DataError::NoError);
    timed.Save(e);
    QDomElement dep = e.firstChildElement("DependentStorageElement");
    QDomElement ind = e.firstChildElement("IndependentStorageElement");
    // Open chooses the kind of storage by these numbers.
    EXPECT_EQ(dep.attribute("StorageType"), "0");
    EXPECT_EQ(ind.attribute("StorageType"), "1");

    ZDataSegment opened(nullptr, nullptr, &mOwner);
    opened.SetStartIndex(0);
    opened.Open(e);
    ASSERT_TRUE(opened.GetDependentStorage() && opened.GetIndependentStorage());
    EXPECT_EQ(opened.GetDependentStorage()->GetStorageType(), ZData::DataStorageType::DataCache);
    EXPECT_EQ(opened.GetIndependentStorage()->GetStorageType(), ZData::DataStorageType::IntervalCache);
    EXPECT_EQ(Values(*opened.GetDependentStorage()), (std::vector<double>{10, 11, 12, 13}));
    // Only the first appended time counts: 1.0 was given four times, and the others follow as 1 +
    // 0.25·i.
    EXPECT_EQ(Values(*opened.GetIndependentStorage()), (std::vector<double>{1, 1.25, 1.5, 1.75}));

    // The expected storage kind for each column after Open, with -1 for no storage.
    struct Case
    {
        QString type;
        QString bufferType;
        int dependentKind, independentKind;
    };
    // Both columns get the same saved type, yet the results can differ: 8 opens as a dependent
    // storage but leaves the independent one null.
    const QList<Case> cases = {{"0", "-1", 7, 7},  {"7", "", 7, 7},  {"4", "", 4, 4},
                               {"8", "", 8, -1},   {"5", "", -1, -1}, {"6", "", -1, -1},
                               {"3", "", -1, -1},  {"12", "", -1, -1}};
    for (const Case& c : cases) {
        QDomElement s = NewElement();
        for (const QString tag : {"DependentStorageElement", "IndependentStorageElement"}) {
            QDomElement child = mDocument.createElement(tag);
            child.setAttribute("StorageType", c.type);
            if (!c.bufferType.isEmpty())
                child.setAttribute("DataCacheStorageType", c.bufferType);
            s.appendChild(child);
        }
        // The segment starts with storages, so a null result shows that Open let go of the earlier
        // ones.
        ZDataSegment segment(new ZDataCache(false), new ZIndexCache(), &mOwner);
        segment.Open(s);
        const auto kind = [](IDataStorage* st) { return st ? int(st->GetStorageType()) : -1; };
        EXPECT_EQ(kind(segment.GetDependentStorage()), c.dependentKind) << c.type.toStdString();
        EXPECT_EQ(kind(segment.GetIndependentStorage()), c.independentKind) << c.type.toStdString();
    }
}

TEST_F(DataSegmentTest, LinkedSegmentsShareAndLetGo)
{
    // Clones give the source storages of its own, so destroying it later leaves those of mSegment
    // alone.
    auto source = std::make_unique<ZDataSegment>(mDependent->Clone(), mIndependent->Clone(), &mOwner);
    ZDataSegment viewer(nullptr, nullptr, &mOwner);
    viewer.LinkSegment(source.get());
    EXPECT_EQ(viewer.GetDependentStorage(), source->GetDependentStorage());
    // Unlinking with true leaves the viewer its own copies: other pointers, the same values. It
    // also ends the link, which is why only one notification is expected below.
    viewer.UnlinkSegment(true);
    EXPECT_NE(viewer.GetDependentStorage(), source->GetDependentStorage());
    EXPECT_EQ(Values(*viewer.GetDependentStorage()), (std::vector<double>{10, 11, 12}));

    auto* shown = new ZDataSegment(nullptr, nullptr, &mOwner);
    shown->LinkSegment(source.get());
    // Destroying the source reports the segment still linked to it and clears that segment's
    // storage pointers, which would otherwise point to storages that are gone.
    source.reset();
    ASSERT_EQ(mOwner.mNotified.size(), 1u);
    EXPECT_EQ(mOwner.mNotified[0], shown);
    EXPECT_EQ(shown->GetDependentStorage(), nullptr);
    delete shown;
}
