/*
 * Checks how the selection adapter sets or clears bit 0x10000 in the state of values read through
 * it. The fixture creates a selection in the shared ZSelectionManager and puts the adapter over an
 * in-memory source holding 0.0 to 9.0. Tests alter the selection through the manager, or the state
 * bits in the source, and then read by range, by index or by evaluation, because these paths treat
 * bits already set upstream differently.
 */
#include "AdapterTestSupport.h"

#include "Adapters/ZSelectionAdapter.h"
#include "Selections/ZSelectionManager.h"

#include "Threads/ZSemaphore.h"
#include <QUuid>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A source of fixed values.
class ValueSource : public ProbeAdapter
{
public:
    ValueSource() : ProbeAdapter(ZData::DataAdapterType::DataSet, 0, true) {}
    unsigned int GetDataSize() override { return unsigned(mValues.size()); }
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override
    {
        // Reports an index past the end as an error, since QVector must not be indexed outside its
        // size.
        if (index >= unsigned(mValues.size()))
            return ZData::DataError::InvalidIndex;
        value = mValues[int(index)];
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override
    {
        // mid() clips at the end of the data, so a request running past the last value succeeds
        // with fewer values; count is then set to the number really returned.
        values = mValues.mid(int(first), int(count));
        count = unsigned(values.size());
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override
    {
        value = mValues.isEmpty() ? ZDataValue(7.0) : mValues.last();
        return ZData::DataError::NoError;
    }
    // The result is 1.0 for every argument, so in a test of evaluation only the state bit can
    // differ.
    ZData::DataError::Enum EvaluateAt(const ZDataValue&, ZDataValue& value) override
    {
        value = 1.0;
        return ZData::DataError::NoError;
    }
    using ProbeAdapter::GetCurrentDataValue;
    using ProbeAdapter::GetDataAtIndex;
    using ProbeAdapter::GetDataRangeAtIndex;
    QVector<ZDataValue> mValues;
};

bool Selected(const ZDataValue& v)
{
    return (v.GetState() & 0x10000u) != 0;
}

class ZSelectionAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The manager pointer is fetched anew after a Shutdown for every test and must not be kept
        // from one test to the next.
        ZSelectionManager::Shutdown();
        mManager = ZSelectionManager::Instance();
        mID = mManager->CreateSelection(mToken, mScope);
        for (int i = 0; i < 10; ++i)
            mSource.mValues.append(ZDataValue(double(i)));
        mAdapter = std::make_unique<ZSelectionAdapter>(mID, mToken, mScope);
        mAdapter->InsertAdapter(&mSource);
    }
    void TearDown() override
    {
        // The adapter goes first, while the manager and the source it is linked to still exist.
        mAdapter.reset();
        ZSelectionManager::Shutdown();
    }
    // Changes a local ZSelection and hands it to the manager with UpdateSelection. Both ends
    // belong to the range: 3 to 5 marks the indices 3, 4 and 5.
    void SetIndexRange(unsigned int b, unsigned int e)
    {
        ZSelection s = mManager->GetSelection(mID);
        s.SetIndexRange(b, e);
        mManager->UpdateSelection(s, false, false, ZSelectionResult::EMPTY_SELECTION_RESULT);
    }

    ZDataToken mToken{ExperimentUID(QUuid::createUuid()), ExperimentUID(QUuid::createUuid()),
                      ZData::DataSourceType::Enum(0), ZData::UnitType::None};
    ExperimentUID mScope{QUuid::createUuid()};
    ZSelectionManager* mManager = nullptr;
    ExperimentUID mID;
    ValueSource mSource;
    std::unique_ptr<ZSelectionAdapter> mAdapter;
};

} // namespace

TEST_F(ZSelectionAdapterTest, TypeRankAndToken)
{
    EXPECT_EQ(mAdapter->GetAdapterType(), ZData::DataAdapterType::Selection);
    EXPECT_EQ(mAdapter->GetRank(), 10u);
}

TEST_F(ZSelectionAdapterTest, MarksByIndex)
{
    SetIndexRange(3, 5);
    QVector<ZDataValue> values;
    unsigned int count = 6;
    ASSERT_EQ(mAdapter->GetDataRangeAtIndex(2, count, values), ZData::DataError::NoError);
    // The range read starts at index 2, so expected[i] stands for index i + 2: 2 is unmarked, 3 to
    // 5 are marked, 6 and 7 are unmarked.
    const bool expected[] = {false, true, true, true, false, false};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Selected(values[i]), expected[i]) << i + 2;
    ZDataValue v;
    mAdapter->GetDataAtIndex(4, v);
    EXPECT_TRUE(Selected(v));
    mAdapter->GetDataAtIndex(6, v);
    EXPECT_FALSE(Selected(v));
    mAdapter->GetCurrentDataValue(v); // index 9
    EXPECT_FALSE(Selected(v));
}

TEST_F(ZSelectionAdapterTest, MarksByValueUnderInfiniteSelectionOnly)
{
    // An evaluated value has no index that could be compared with a range, so it stays unmarked
    // until the selection is made infinite.
    ZDataValue v;
    mAdapter->EvaluateAt(1.0, v);
    EXPECT_FALSE(Selected(v));
    ZSelection s = mManager->GetSelection(mID);
    s.SetInfiniteRange();
    mManager->UpdateSelection(s, false, false, ZSelectionResult::EMPTY_SELECTION_RESULT);
    mAdapter->EvaluateAt(1.0, v);
    EXPECT_TRUE(Selected(v));
}

TEST_F(ZSelectionAdapterTest, ExcludedValueKeepsUpstreamBitInRangeButNotSingle)
{
    // Every index is selected, so the outcome depends on the 0x20000 bit. Value 4 arrives with the
    // selected bit and keeps it in a range read but loses it in a single read; value 5 arrives
    // without it and does not gain it.
    SetIndexRange(0, 9);
    mSource.mValues[4] = ZDataValue(0x20000u | 0x10000u, 4.0);
    mSource.mValues[5] = ZDataValue(0x20000u, 5.0);
    QVector<ZDataValue> values;
    unsigned int count = 10;
    mAdapter->GetDataRangeAtIndex(0, count, values);
    EXPECT_TRUE(Selected(values[4]));
    EXPECT_FALSE(Selected(values[5]));
    ZDataValue v;
    mAdapter->GetDataAtIndex(4, v);
    EXPECT_FALSE(Selected(v));
}

TEST_F(ZSelectionAdapterTest, WithoutSetTheBitIsCleared)
{
    // With its selection gone, the adapter clears a bit that the source had set, in single and
    // range reads alike.
    mManager->DeleteSelection(mID);
    mSource.mValues[1] = ZDataValue(0x10000u, 1.0);
    ZDataValue v;
    mAdapter->GetDataAtIndex(1, v);
    EXPECT_FALSE(Selected(v));
    QVector<ZDataValue> values;
    unsigned int count = 3;
    mAdapter->GetDataRangeAtIndex(0, count, values);
    EXPECT_FALSE(Selected(values[1]));
}

TEST_F(ZSelectionAdapterTest, ScopeModeOnlyAdds)
{
    SetIndexRange(3, 4);
    mAdapter->SetUseSelectionScope(true);
    // Index 8 lies outside 3..4 but arrives marked. In scope mode the range read leaves that mark
    // and adds one at 3, while the single read of 8 still clears it.
    mSource.mValues[8] = ZDataValue(0x10000u, 8.0);
    QVector<ZDataValue> values;
    unsigned int count = 10;
    mAdapter->GetDataRangeAtIndex(0, count, values);
    EXPECT_TRUE(Selected(values[3]));
    EXPECT_TRUE(Selected(values[8]));
    EXPECT_FALSE(Selected(values[6]));
    ZDataValue v;
    mAdapter->GetDataAtIndex(8, v);
    EXPECT_FALSE(Selected(v));
}

// Blocks inside the upstream read until released.
class BlockingSource : public ValueSource
{
public:
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override
    {
        // Signals the test first and then waits, so once mEntered is acquired the reader is known
        // to be inside the adapter's upstream read.
        mEntered.release();
        mRelease.acquire();
        return ValueSource::GetDataAtIndex(index, value);
    }
    using ValueSource::GetDataAtIndex;
    ZSemaphore mEntered, mRelease;
};

TEST_F(ZSelectionAdapterTest, BusyAdapterGivesUpAfterTheWait)
{
    BlockingSource blocking;
    blocking.mValues = mSource.mValues;
    ZSelectionAdapter adapter(mID, mToken, mScope);
    adapter.InsertAdapter(&blocking);
    std::thread reader([&] {
        ZDataValue v;
        adapter.GetDataAtIndex(1, v);
    });
    blocking.mEntered.acquire();
    // The preset number and bit show that the refused read leaves the caller's value as it was.
    ZDataValue untouched(0x10000u, 42.0);
    EXPECT_EQ(adapter.GetDataAtIndex(2, untouched), ZData::DataError::UndefinedResult);
    EXPECT_EQ(untouched.GetNumber(), 42.0);
    EXPECT_TRUE(Selected(untouched));
    // The reader uses the local adapter by reference, so it has to be released and joined before
    // the test ends.
    blocking.mRelease.release();
    reader.join();
    adapter.DisconnectFromUpstreamAdapter();
}

TEST(ZSelectionAdapterAloneTest, NoUpstreamIsNoConnection)
{
    ZSelectionAdapter adapter{ExperimentUID(), ZDataToken(), ExperimentUID()};
    ZDataValue v;
    EXPECT_EQ(adapter.GetDataAtIndex(0, v), ZData::DataError::NoDataConnection);
}
