/*
 * Checks how a ZDataInput creates, reports and hands out the statistics of its data. The fixture's
 * Finish plays the part of the calculation: it gives made-up results to the input's statistics
 * object, and the tests read what then reaches mOwner. An input must therefore have its statistics
 * object before Finish is called, which SetInputForStats or SetBundleForStats brings about. The
 * last test takes the other path, an index axis that answers without a finished pass.
 */
#include "Bundles/InputFixture.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Sources/ZIndexMeasurement.h"
#include "Statistics/ZDataStats.h"
#include "Statistics/ZDataStatsCalculation.h"

using ZData::DataError;
using Stat = ZData::StatisticType;

namespace {

class InputStatisticsTest : public InputTest
{
protected:
    // A finished pass of the input's statistics over values 1 to 3.
    static void Finish(ZDataInput& input)
    {
        // Entry i holds i + 1, so the first two entries, 1.0 and 2.0, are what GetDataRange later
        // returns as minimum and maximum.
        QList<ZPhysicalQuantity> list;
        for (int i = 0; i < Stat::kCount; ++i)
            list << ZPhysicalQuantity(double(i + 1), ZData::UnitType::Enum(0));
        // GetStats is null until statistics have been asked for, so SetInputForStats must come
        // first. The 100 comes back as mProgress in the reported info.
        input.GetStats()->OnStatsComplete(ZDataStatsCompleteArgs(list, true, 100));
    }
};

TEST_F(InputStatisticsTest, AnInputMakesItsStatisticsOnFirstNeedUnlessInformationOnly)
{
    ZDataInput input(&mOwner);
    EXPECT_EQ(input.GetStats(), nullptr);
    // Even a null bundle creates the statistics object: the call matters, not its argument.
    input.SetBundleForStats(nullptr);
    EXPECT_NE(input.GetStats(), nullptr);
    input.DeleteStats();
    EXPECT_EQ(input.GetStats(), nullptr);

    ZDataInput info(&mOwner);
    info.SetInfoOnly(true);
    // Creates the object for an ordinary input, but not for one that is information only.
    info.SetInputForStats(nullptr);
    info.DoNotCalculateStats(true);
    EXPECT_EQ(info.GetStats(), nullptr);
}

TEST_F(InputStatisticsTest, StatisticsOfDataThatMayStillChangeAreNeverComplete)
{
    // A report is complete when the pass is finished, the set is no longer collecting and the
    // owner's alignment is complete. Finish reports a finished pass in all three cases, so the
    // other two conditions decide here.
    struct Case
    {
        const char* name;
        bool collecting;
        bool aligned;
        bool complete;
    };
    const Case cases[] = {
        {"final", false, true, true},
        {"collecting", true, true, false},
        {"still aligning", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZDataInput& input = Connected(5);
        input.mBundleIndex = 4;
        input.SetInputForStats(nullptr);
        mSet->SetCollectingData(c.collecting);
        mOwner.alignmentComplete = c.aligned;
        // Drops whatever the set-up reported, so that the size of 1 below counts the report from
        // Finish alone.
        mOwner.statistics.clear();
        Finish(input);
        ASSERT_EQ(mOwner.statistics.size(), 1);
        const ZStatisticsInfo& info = mOwner.statistics.first();
        EXPECT_EQ(info.mComplete, c.complete);
        EXPECT_EQ(info.mCollecting, c.collecting);
        EXPECT_EQ(info.mChanging, !c.aligned);
        EXPECT_EQ(info.mInputValue, 4);
        EXPECT_EQ(info.mDataSetID, mSet->GetSetID());
        EXPECT_EQ(info.mProgress, 100);
        mSet->SetCollectingData(false);
        // The input lets go of the set before it is destroyed; the next round takes a new one from
        // Connected.
        input.ConnectToData(nullptr, ZData::NullSetID, false);
        mInput.reset();
    }
}

TEST_F(InputStatisticsTest, ARequestIsAnsweredAtOnceOnlyWhenTheStatisticsAreComplete)
{
    ZDataInput& input = Connected(5);
    input.SetInputForStats(nullptr);
    input.RequestStatisticsEvent();
    EXPECT_EQ(mOwner.Count("StatisticsChanged"), 0);
    Finish(input);
    // Finish has just reported by itself; without the clear, that entry would be counted as the
    // answer to the request.
    mOwner.statistics.clear();
    // The alignment state does not count for a request.
    mOwner.alignmentComplete = false;
    input.RequestStatisticsEvent();
    ASSERT_EQ(mOwner.statistics.size(), 1);
    EXPECT_TRUE(mOwner.statistics[0].mComplete);
    EXPECT_FALSE(mOwner.statistics[0].mChanging);
}

TEST_F(InputStatisticsTest, TheRangeComesFromValidStatisticsOnly)
{
    ZDataInput& input = Connected(5);
    // The start values differ from what a failed call must leave, so the checks show that it
    // empties both values and sets the flag itself.
    ZDataValue min(1.0);
    ZDataValue max(2.0);
    bool empty = false;
    EXPECT_EQ(input.GetDataRange(min, max, empty), DataError::ValueNotFound);
    EXPECT_TRUE(empty);
    EXPECT_TRUE(min.IsEmpty());
    EXPECT_TRUE(max.IsEmpty());

    // A statistics object without a finished pass still gives no range.
    input.SetInputForStats(nullptr);
    EXPECT_EQ(input.GetDataRange(min, max, empty), DataError::ValueNotFound);
    Finish(input);
    EXPECT_EQ(input.GetDataRange(min, max, empty), DataError::NoError);
    EXPECT_FALSE(empty);
    EXPECT_EQ(min.GetValue(), 1.0);
    EXPECT_EQ(max.GetValue(), 2.0);
}

TEST_F(InputStatisticsTest, AnIndexAxisHasStatisticsWithoutCalculation)
{
    SourceMeasurement* source = AddSource();
    ZDataSet* set = FilledSet(*source, 11);
    ZIndexMeasurement* index = mRepository->GetMasterIndexMeasurement();
    ZDataToken token = source->GetDataToken();
    token.SetDataSetID(set->GetSetID());
    // The axis takes its length from the associated run: 11 samples give the indices 0 to 10,
    // hence a minimum of 0, a maximum of 10, a mean of 55 / 11 = 5 and a count of 11.
    index->AddAssociation(token);
    ZDataInput input(&mOwner);
    input.mBundleIndex = 2;
    input.ConnectToData(index->GetDataSourceInterface(), ZData::IndexSetID, false);
    ASSERT_EQ(input.GetDataSize(), 11u);

    // Neither SetInputForStats nor Finish comes before this call, yet the result is complete.
    const ZStatisticsInfo info = input.GetStatistics();
    EXPECT_TRUE(info.mComplete);
    EXPECT_EQ(info.mProgress, 100);
    EXPECT_EQ(info.mInputValue, 2);
    EXPECT_EQ(info.mDataSetID, ZData::IndexSetID);
    ASSERT_EQ(info.mStatistics.size(), Stat::kCount);
    EXPECT_EQ(info.mStatistics[Stat::Min].GetValue(), 0.0);
    EXPECT_EQ(info.mStatistics[Stat::Max].GetValue(), 10.0);
    EXPECT_EQ(info.mStatistics[Stat::Mean].GetValue(), 5.0);
    EXPECT_EQ(info.mStatistics[Stat::Count].GetValue(), 11.0);
    EXPECT_TRUE(info.mStatistics[Stat::Max].IsValid());
    input.ConnectToData(nullptr, ZData::NullSetID, false);
    index->RemoveAssociation(token);
}

} // namespace
