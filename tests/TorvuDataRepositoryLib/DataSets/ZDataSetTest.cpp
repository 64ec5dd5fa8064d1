#include "DataSets/DataSetFixture.h"

using ZData::DataError;

namespace {

class ZDataSetTest : public DataSetTest
{
};

TEST_F(ZDataSetTest, FullConstructorMakesOneSegmentThatReceivesAndCompletes)
{
    ZDataSet* set = MakeSet(Numbers(), Numbers(), &mContainer);
    ASSERT_EQ(set->GetSegments().size(), 1);
    EXPECT_EQ(set->GetReceivingSegment(), set->GetSegments().first());
    EXPECT_EQ(set->GetCompletedSegment(), set->GetSegments().first());
    EXPECT_EQ(set->GetSegments().first()->GetStartIndex(), 0u);
    EXPECT_EQ(set->GetStopTimeValue(), ZData::MaxTimeValue);
    EXPECT_EQ(set->GetDataSize(), 0u);
}

TEST_F(ZDataSetTest, ContainerOnlyConstructorHasNoSegmentAndReadsAsEmpty)
{
    ZDataSet set(&mContainer);
    EXPECT_TRUE(set.GetSegments().isEmpty());
    EXPECT_EQ(set.GetSetID(), ZData::NullSetID);
    EXPECT_EQ(set.GetDataGroup(), ZData::DataParameter::DataGroup::None);
    EXPECT_TRUE(set.IsDataSetReadOnly());
    EXPECT_EQ(set.GetDataSize(), 0u);
    ZDataValue v;
    EXPECT_EQ(set.GetDataAtIndex(0, v), DataError::InvalidIndex);
    EXPECT_EQ(set.GetMaxIndexOfAnyTime(ZDataValue(1.0)), 0xFFFFFFFFu);
    EXPECT_FALSE(set.IndependentDataHasRegularInterval());
    unsigned int index = 0;
    EXPECT_EQ(set.GetDataByIndependentVar(ZDataValue(1.0), index, v), DataError::ValueNotFound);
}

TEST_F(ZDataSetTest, AppendedPointsAreReadBackAndFoundBySegment)
{
    ZDataSet* set = MakeRamp(5, 10.0);
    EXPECT_EQ(set->GetDataSize(), 5u);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 10, 20, 30, 40}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(set->FindSegment(4), set->GetSegments().first());
    EXPECT_EQ(set->FindSegment(5), nullptr);
    EXPECT_EQ(set->FindSegment(0xFFFFFFFFu), nullptr);
}

TEST_F(ZDataSetTest, DestructorTellsDeletionOnceWithTheSetID)
{
    struct Listener : ZEventHandlerHost
    {
        void OnDeleted(ZDataSet&, ZData::ZDataSetDeletedEventArgs& args)
        {
            ids.push_back(args.mDataSetID);
            kept.push_back(args.mKept);
        }
        std::vector<ExperimentUID> ids;
        std::vector<bool> kept;
    } listener;
    auto set = std::make_unique<ZDataSet>(QUuid::createUuid(), 1u, ZData::DataParameter::DataGroup::None, false,
                                          ZData::IndependentVariableType::Time, Numbers(), Numbers(), nullptr);
    const ExperimentUID id = set->GetSetID();
    set->DataSetDeleted.Subscribe(
        ZTwoArgDelegate<Listener, Listener, ZDataSet&, ZData::ZDataSetDeletedEventArgs&>(&listener,
                                                                                         &Listener::OnDeleted));
    set.reset();
    EXPECT_EQ(listener.ids, std::vector<ExperimentUID>{id});
    EXPECT_EQ(listener.kept, std::vector<bool>{false});
}

} // namespace
