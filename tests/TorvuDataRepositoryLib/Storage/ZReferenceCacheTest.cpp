#include "StagingFolder.h"

#include "FakeDataRead.h"
#include "Storage/ZReferenceCache.h"

#include <memory>

using ZData::DataError;

namespace {

constexpr quint32 kNone = 0xFFFFFFFFu;

ZDataValue Ref(double index)
{
    return ZDataValue(0x200u, index);
}

class ReferenceCacheTest : public StagingFolderTest
{
protected:
    void SetUp() override
    {
        StagingFolderTest::SetUp();
        mData.mValues = FakeDataRead::Ramp(20, 100.0); // index i reads 100 + i
        ASSERT_TRUE(mCache.Initialize(0));
    }
    void Records(std::initializer_list<ZDataValue> records)
    {
        for (const ZDataValue& r : records)
            ASSERT_EQ(mCache.AddData(r), DataError::NoError);
    }

    FakeDataRead mData;
    ZReferenceCache mCache{&mData};
};

} // namespace

TEST_F(ReferenceCacheTest, SingleReadsFollowTheReference)
{
    Records({Ref(10), ZDataValue(5.0), Ref(25)});
    ZDataValue v;
    EXPECT_EQ(mCache.GetDataAtIndex(0, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 110.0);
    EXPECT_EQ(mCache.GetDataAtIndex(1, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 5.0) << "a gap reads as its record";
    EXPECT_EQ(mCache.GetDataAtIndex(2, v), DataError::InvalidIndex) << "the data's own answer";
    EXPECT_EQ(mCache.GetDataAtIndex(3, v), DataError::InvalidIndex);
    ZStringValue t;
    EXPECT_EQ(mCache.GetDataAtIndex(0, t), DataError::InvalidOperation);

    ZReferenceCache unbound(nullptr);
    ASSERT_TRUE(unbound.Initialize(0));
    unbound.AddData(Ref(1));
    EXPECT_EQ(unbound.GetDataAtIndex(0, v), DataError::UnitializedStorage);
}

TEST_F(ReferenceCacheTest, RangeReadsAskTheDataOnce)
{
    Records({Ref(10), ZDataValue(5.0), Ref(12), Ref(30)});
    QVector<ZDataValue> out;
    unsigned count = 10;
    EXPECT_EQ(mCache.GetDataRangeAtIndex(0, count, out), DataError::NoError);
    ASSERT_EQ(mData.mRangeReads.size(), 1u);
    EXPECT_EQ(mData.mRangeReads[0], std::make_pair(10u, 21u));
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].GetNumber(), 110.0);
    EXPECT_EQ(out[1].GetNumber(), 5.0);
    EXPECT_EQ(out[2].GetNumber(), 112.0);

    mData.mFailReads = true;
    count = 4;
    EXPECT_EQ(mCache.GetDataRangeAtIndex(0, count, out), DataError::StorageBufferError);
}

TEST_F(ReferenceCacheTest, ReferencesThatCannotBeReplacedInTheMiddleBecomeEmpty)
{
    Records({Ref(18), Ref(25), ZDataValue(1.0), Ref(19)});
    QVector<ZDataValue> out;
    unsigned count = 4;
    EXPECT_EQ(mCache.GetDataRangeAtIndex(0, count, out), DataError::NoError);
    ASSERT_EQ(count, 3u) << "the unreplaced reference at the end is dropped";
    EXPECT_EQ(out[0].GetNumber(), 118.0);
    EXPECT_TRUE(out[1].IsEmpty()) << "the reference that stopped the replacing";
    EXPECT_EQ(out[2].GetNumber(), 1.0);

    ZReferenceCache gaps(&mData);
    ASSERT_TRUE(gaps.Initialize(0));
    gaps.AddData(ZDataValue(3.0));
    count = 1;
    EXPECT_EQ(gaps.GetDataRangeAtIndex(0, count, out), DataError::NoError);
    EXPECT_TRUE(mData.mRangeReads.size() == 1u) << "no reference, no read";
}

TEST_F(ReferenceCacheTest, NonPreviewSizeCountsTheLeadingKeptValues)
{
    Records({Ref(0), Ref(1), Ref(2), Ref(3)});
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 4u) << "not collecting preview data";
    mData.mCollectingPreview = true;
    mData.mValues[2] = ZDataValue(0x400u, 102.0);
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 2u);
    mData.mHasInfo = false;
    EXPECT_EQ(mCache.GetNonPreviewDataSize(), 0u);
}

TEST_F(ReferenceCacheTest, ReferenceLookups)
{
    Records({Ref(10), ZDataValue(0.0), Ref(12)});
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(1, true), 12u);
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(1, false), 10u);
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(5, false), 12u);
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(5, true), kNone);
    EXPECT_EQ(mCache.GetIndexOfValidReference(ZDataValue(12.0)), 2u);
    EXPECT_EQ(mCache.GetIndexOfValidReference(ZDataValue(11.0)), kNone);
    EXPECT_EQ(mCache.GetLastValidReferenceIndex(), 12u);
    EXPECT_EQ(mCache.GetLastValidReferenceIndex(1), 10u);

    ZReferenceCache empty(&mData);
    EXPECT_EQ(empty.GetLastValidReferenceIndex(), kNone);
    EXPECT_EQ(empty.GetReferenceIndexAtIndex(0, false), kNone);
}

TEST_F(ReferenceCacheTest, OnlyAppendsAndRangeDeletionsWrite)
{
    Records({Ref(1), Ref(2), Ref(3)});
    QVector<ZDataValue> values{Ref(4)};
    EXPECT_EQ(mCache.InsertDataAtIndex(0, Ref(0)), DataError::InvalidOperation);
    EXPECT_EQ(mCache.ModifyDataAtIndex(0, Ref(0)), DataError::InvalidOperation);
    EXPECT_EQ(mCache.ModifyDataRangeAtIndex(0, values), DataError::InvalidOperation);
    EXPECT_EQ(mCache.DeleteDataAtIndex(0), DataError::InvalidOperation);
    EXPECT_EQ(mCache.DeleteDataRange(0, 1), DataError::NoError);
    EXPECT_EQ(mCache.AddDataRange(values), DataError::NoError);
    EXPECT_EQ(mCache.GetDataSize(), 2u);
    EXPECT_EQ(mCache.GetReferenceIndexAtIndex(0, true), 3u);
    EXPECT_EQ(mCache.Clone(), nullptr);
    std::unique_ptr<ZStorageCacheBase> like(mCache.CreateLikeCache());
    EXPECT_FALSE(like->IsMapped());
    EXPECT_EQ(like->GetStorageType(), ZData::DataStorageType::ReferenceCache);
}
