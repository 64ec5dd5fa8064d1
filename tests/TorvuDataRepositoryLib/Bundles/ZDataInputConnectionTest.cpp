/*
 * Moves a ZDataInput between measurements and data sets and checks what must move with it.
 * Connecting adds a measurement reference to the source and an association with it to the owner's
 * independent measurements; leaving for another source takes both back. A set that does not exist
 * yet is remembered as pending, and ConnectToData has to be called again once it is there.
 * Reference counts are compared with those taken beforehand, as the sources may hold references
 * already.
 */
#include "Bundles/InputFixture.h"

#include "Sources/ZTimeMeasurement.h"

using ZData::DataError;

namespace {

// Counts instead of answering yes or no, so that an association added twice shows up as 2.
int AssociationsWith(ZIndependentMeasurement& axis, const ZDataSource* source)
{
    int n = 0;
    for (ZDataAssociation* association : axis.GetAssociations())
        n += association->mActualMeasurement == source ? 1 : 0;
    return n;
}

// Gives the owner two independent measurements, so a test can see that an input associates its
// source with both. mOwner holds plain pointers to them; the base TearDown therefore runs first,
// while both still exist.
class InputConnectionTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        mTime = std::make_unique<ZTimeMeasurement>(ExperimentUID(QUuid::createUuid()), false);
        mOtherTime = std::make_unique<ZTimeMeasurement>(ExperimentUID(QUuid::createUuid()), false);
        mOwner.independents = {mTime.get(), mOtherTime.get()};
    }
    void TearDown() override
    {
        InputTest::TearDown();
        mTime.reset();
        mOtherTime.reset();
    }

    std::unique_ptr<ZTimeMeasurement> mTime;
    std::unique_ptr<ZTimeMeasurement> mOtherTime;
};

TEST_F(InputConnectionTest, MovingFromOneMeasurementToAnotherMovesTheReferenceAndTheAssociations)
{
    SourceMeasurement* a = AddSource(ZData::DataSourceType::SensorMeasurement, "A");
    SourceMeasurement* b = AddSource(ZData::DataSourceType::SensorMeasurement, "B");
    ZDataSet* setA = FilledSet(*a, 4);
    ZDataSet* setB = FilledSet(*b, 6);
    const int refsA = a->GetMeasurementReferenceCount();
    const int refsB = b->GetMeasurementReferenceCount();
    mInput = std::make_unique<ZDataInput>(&mOwner);

    mInput->ConnectToData(a, setA->GetSetID(), false);
    EXPECT_EQ(a->GetMeasurementReferenceCount(), refsA + 1);
    EXPECT_EQ(AssociationsWith(*mTime, a), 1);
    EXPECT_EQ(AssociationsWith(*mOtherTime, a), 1);
    EXPECT_TRUE(mInput->IsConnectedToData());
    EXPECT_EQ(mInput->GetDataSize(), 4u);

    // One call does the whole move: no disconnect comes first, yet the reference to a and both
    // associations with it must be gone.
    mInput->ConnectToData(b, setB->GetSetID(), false);
    EXPECT_EQ(a->GetMeasurementReferenceCount(), refsA);
    EXPECT_EQ(b->GetMeasurementReferenceCount(), refsB + 1);
    for (ZTimeMeasurement* axis : {mTime.get(), mOtherTime.get()}) {
        EXPECT_EQ(AssociationsWith(*axis, a), 0);
        EXPECT_EQ(AssociationsWith(*axis, b), 1);
    }
    EXPECT_EQ(mInput->GetDataSize(), 6u);
    EXPECT_EQ(mInput->GetDataToken().GetDataSetID(), setB->GetSetID());
}

TEST_F(InputConnectionTest, AnInputDoesNotAssociateTheIndependentMeasurementItReads)
{
    mInput = std::make_unique<ZDataInput>(&mOwner);
    // The source is itself one of the owner's independent measurements; it gets no association
    // with itself.
    mInput->ConnectToData(mTime.get(), ZData::NullSetID, false);
    EXPECT_EQ(AssociationsWith(*mTime, mTime.get()), 0);
}

TEST_F(InputConnectionTest, ASetNotThereYetStaysPending)
{
    SourceMeasurement* a = AddSource();
    const ExperimentUID later = QUuid::createUuid();
    mInput = std::make_unique<ZDataInput>(&mOwner);
    // No set has this ID yet. The source is kept and the ID remembered, while reads fail with
    // NoDataConnection.
    mInput->ConnectToData(a, later, false);
    EXPECT_FALSE(mInput->IsConnectedToData());
    EXPECT_EQ(mInput->GetDataInfo(), nullptr);
    EXPECT_EQ(mInput->GetPendingDataSetID(), later);
    EXPECT_EQ(mInput->GetDataSource(), a);
    ZDataValue value;
    EXPECT_EQ(mInput->GetDataAtIndex(0, value), DataError::NoDataConnection);

    // The bundle reconnects once the set is there.
    ZDataSet* set = a->AddRun(1, 0.0, later);
    mInput->ConnectToData(a, set->GetSetID(), false);
    EXPECT_TRUE(mInput->IsConnectedToData());
    EXPECT_EQ(mInput->GetPendingDataSetID(), ZData::NullSetID);
}

TEST_F(InputConnectionTest, ReconnectingToWhereTheInputIsChangesNothing)
{
    ZDataInput& input = Connected(3);
    ZDataAdapter* setAdapter = input.GetUpstreamAdapter();
    const int refs = mSource->GetMeasurementReferenceCount();
    input.ConnectToData(mSource, mSet->GetSetID(), false);
    // The same adapter pointer shows that the chain was left standing, not torn down and built
    // again.
    EXPECT_EQ(input.GetUpstreamAdapter(), setAdapter);
    EXPECT_EQ(mSource->GetMeasurementReferenceCount(), refs);
    EXPECT_EQ(AssociationsWith(*mTime, mSource), 1);
}

TEST_F(InputConnectionTest, SwitchingTheSetOfTheSameMeasurementUpdatesTheAssociationsAndKeepsTheFormatter)
{
    ZDataInput& input = Connected(3);
    ZDataSet* second = FilledSet(*mSource, 5);
    mOwner.calls.clear();
    const int refs = mSource->GetMeasurementReferenceCount();
    // Only the set changes, so the reference count must neither grow nor fall, and the association
    // must not be doubled.
    input.ConnectToData(mSource, second->GetSetID(), false);
    EXPECT_EQ(input.GetDataSize(), 5u);
    EXPECT_EQ(mSource->GetMeasurementReferenceCount(), refs);
    EXPECT_EQ(mOwner.Count("NumberFormatterChanged"), 0);
    EXPECT_EQ(AssociationsWith(*mTime, mSource), 1);
}

TEST_F(InputConnectionTest, MatchingTokensLooksAtTheSourceOnly)
{
    ZDataInput none(nullptr);
    ZDataInput& input = Connected(2);
    // The set ID is random and the unit type is -1, so neither can cause the match; the wildcard
    // source does. An input without a source still does not match it.
    const ZDataToken wildcard(ZDataToken::WildCardDataSourceID, QUuid::createUuid(), ZData::DataSourceType::Undefined,
                              ZData::UnitType::Enum(-1));
    const ZDataToken null = ZDataToken::EMPTY_TOKEN;
    EXPECT_TRUE(input.MatchesToken(wildcard));
    EXPECT_FALSE(none.MatchesToken(wildcard));
    EXPECT_TRUE(none.MatchesToken(null));
    EXPECT_FALSE(input.MatchesToken(null));
    ZDataToken own = input.GetDataToken();
    own.SetDataSetID(QUuid::createUuid());
    EXPECT_TRUE(input.MatchesToken(own));
}

TEST_F(InputConnectionTest, DeletingTheSourceOfAnInputWithoutOwnerDisconnectsIt)
{
    SourceMeasurement* a = AddSource();
    ZDataSet* set = FilledSet(*a, 3);
    ZDataInput input(nullptr);
    input.ConnectToData(a, set->GetSetID(), false);
    ASSERT_TRUE(input.IsConnectedToData());
    ZData::ZDataSourceDeletedEventArgs args(a, false);
    // The handler is called directly and the source stays alive, so the reference left behind can
    // still be given back at the end.
    input.OnDataSourceDeleted(*a, args);
    EXPECT_FALSE(input.IsConnectedToData());
    EXPECT_EQ(input.GetDataSource(), nullptr);
    // The reference stays until the input moves to another source.
    a->RemoveMeasurementReference();
}

TEST_F(InputConnectionTest, InformationOnlyKeepsTheSetButReadsNothing)
{
    ZDataInput& input = Connected(4);
    input.SetInfoOnly(true);
    EXPECT_FALSE(input.IsConnectedToData());
    // The set ID survives in the token, and clearing the flag reconnects the input without another
    // ConnectToData.
    EXPECT_EQ(input.GetDataToken().GetDataSetID(), mSet->GetSetID());
    EXPECT_EQ(input.GetIndependentDataInterval(), 0.0);
    input.SetInfoOnly(false);
    EXPECT_TRUE(input.IsConnectedToData());
    EXPECT_EQ(input.GetDataSize(), 4u);
}

TEST_F(InputConnectionTest, TheFormatterChangeIsReportedOnceAndTheDefaultFlagAlwaysSet)
{
    ZDataInput& input = Connected(2);
    mOwner.calls.clear();
    ZNumberFormatter formatter = input.GetNumberFormatter();
    input.SetNumberFormatter(formatter, false);
    // An equal formatter is not reported, but the default flag passed with it is taken over.
    EXPECT_EQ(mOwner.Count("NumberFormatterChanged"), 0);
    EXPECT_FALSE(input.IsUsingDefaultFormatter());
    formatter.SetSuperscriptExponent(!(formatter == ZNumberFormatter()) );
    formatter.SetScientificNotationExponentTransitionThresholds(-2, 2);
    // Without a real difference, the single report expected below could not come.
    ASSERT_NE(formatter, input.GetNumberFormatter());
    input.mBundleIndex = 4;
    input.SetNumberFormatter(formatter, true);
    EXPECT_TRUE(input.IsUsingDefaultFormatter());
    ASSERT_EQ(mOwner.Count("NumberFormatterChanged"), 1);
    EXPECT_EQ(mOwner.formatterChanges.first().mInputIndex, 4u);
    EXPECT_TRUE(mOwner.formatterChanges.first().mIsDefault);
}

} // namespace
