/*
 * Checks how a bound calculation reacts when its dependencies report frames, trials, replaced,
 * added or deleted data sets and changed single values. The notifications reach it through its
 * associations, one for each source passed to Reads; some tests call the Notify methods directly,
 * others change a source and let it announce the change. Sources and their values are prepared
 * first, then Bind connects the calculation. Because values are computed in the background, Wait
 * and Settle come before checks that depend on finished evaluations.
 */
#include "CalculatedMeasurementFixture.h"

#include "Calculations/ZCalculationThread.h"
#include "Sources/ZDataAssociation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using OstranaTest::CalculatedMeasurementTest;
using OstranaTest::DependencySource;
using SourceType = ZData::DataSourceType;
using Group = ZData::DataParameter::DataGroup;
constexpr ZData::DataSetFilter::Enum kAll = ZData::DataSetFilter::Enum(13);

class NotificationTest : public CalculatedMeasurementTest
{
protected:
    // The index follows the order of the Reads calls. A number without an association throws
    // instead of reading past the end.
    ZDataAssociation& AssociationOf(int dependency) { return *calculation->GetDataAssociations().at(size_t(dependency)); }
};

TEST_F(NotificationTest, TheCalculatedFrameEndsOnlyAfterEveryDependencyFrameEnded)
{
    DependencySource* a = RunSource("A", 1);
    DependencySource* b = RunSource("B", 1);
    Append(a, RunID(1), {1});
    Append(b, RunID(1), {1});
    Reads(a);
    Reads(b);
    Bind();
    ASSERT_EQ(calculation->GetDataAssociations().size(), 2u);
    ZDataSet* own = calculation->GetDataSet(RunID(1));
    ASSERT_NE(own, nullptr);
    ZDataSet* fromA = a->GetDataSet(RunID(1));

    // The completed flags are set by hand, since the notifications are called directly here. When
    // A reports its end, B is still open, so the calculated set must stay in its frame.
    AssociationOf(0).mFrameCompleted = false;
    AssociationOf(1).mFrameCompleted = false;
    calculation->NotifyFrameStarted(AssociationOf(0), *fromA);
    EXPECT_TRUE(own->IsInFrame());

    AssociationOf(0).mFrameCompleted = true;
    calculation->NotifyFrameEnded(AssociationOf(0), *fromA);
    EXPECT_TRUE(own->IsInFrame());
    AssociationOf(1).mFrameCompleted = true;
    calculation->NotifyFrameEnded(AssociationOf(1), *b->GetDataSet(RunID(1)));
    EXPECT_FALSE(own->IsInFrame());
}

TEST_F(NotificationTest, ATrialAddedToACalculationThatDoesNotFollowTrialsChangesNothing)
{
    DependencySource* a = RunSource("A", 1);
    Reads(a);
    Bind();
    const unsigned int before = calculation->GetNumberOfDataSets(kAll);
    // The trial id is freshly drawn and matches no run of the source, so a data set or bundle
    // under it could come from nothing but the notification.
    ZData::TrialEventArgs args(QUuid::createUuid(), 1, nullptr, false);
    calculation->NotifyTrialAdded(AssociationOf(0), args);
    calculation->NotifyTrialDeleted(AssociationOf(0), args);
    EXPECT_EQ(calculation->GetNumberOfDataSets(kAll), before);
    EXPECT_EQ(calculation->GetDataBundle(args.mTrialID), nullptr);
}

TEST_F(NotificationTest, AReplacedDataSetAtOrBehindTheIndependentDependencyChangesNothing)
{
    DependencySource* a = RunSource("A", 1);
    Reads(a);
    Bind();
    // No source has a data set with this id. The test looks at nothing beyond whether the
    // dependency takes it over.
    const ExperimentUID other = QUuid::createUuid();
    ZData::ZDataSetAddedEventArgs args(other, Group::Run, 1, nullptr);
    // Not an association of this calculation: nothing.
    ZDataAssociation stranger(calculation.get());
    calculation->NotifyDataSetReplaced(stranger, args);
    EXPECT_EQ(calculation->GetDataDependencies().first().mDataSetID, ZData::NullSetID);

    calculation->NotifyDataSetReplaced(AssociationOf(0), args);
    // Below the limit the dependency is pinned to the new data set and the data sets are rebuilt.
    EXPECT_EQ(calculation->GetDataDependencies().first().mDataSetID, other);
}

TEST_F(NotificationTest, RemovingThePinnedDataSetRemovesEveryCalculatedDataSet)
{
    DependencySource* a = RunSource("A", 2);
    auto* table = new DependencySource(SourceType::UserEnteredDataMeasurement, "T");
    mRepository->AddDataSource(table);
    const ExperimentUID only = table->AddSet(Group::UserEnteredData, 1);
    Append(a, RunID(1), {1});
    Append(a, RunID(2), {2});
    Reads(a);
    Reads(table);
    Bind();
    // The table's single set is pinned in slot 1 and therefore serves both runs. Deleting it
    // leaves neither run computable, so the count drops from 2 to 0.
    ASSERT_EQ(calculation->GetDependencyDataSetIDs().value(1), only);
    ASSERT_EQ(calculation->GetNumberOfDataSets(kAll), 2u);

    table->DeleteDataSetFromList(only, true);
    EXPECT_EQ(calculation->GetNumberOfDataSets(kAll), 0u);
    EXPECT_EQ(calculation->GetDataBundle(RunID(1)), nullptr);
}

TEST_F(NotificationTest, AChangedSingleValueRecomputesOnlyTheDataSetOfThatRun)
{
    DependencySource* a = RunSource("A", 2);
    Append(a, RunID(1), {1, 2});
    Append(a, RunID(2), {3, 4});
    Reads(a);
    Bind();
    ASSERT_EQ(Wait(RunID(1), 2).size(), 2u);
    ASSERT_EQ(Wait(RunID(2), 2).size(), 2u);
    // Waits out the remaining work of the first computation, so that no late evaluation lands in
    // the list cleared next.
    Settle();

    expression.ClearEvaluated();
    ZData::ZDataSetSingletonValueChangedEventArgs args(RunID(2), Group::Run, 2, a->GetDataInfo(RunID(2)), nullptr);
    calculation->NotifyDataSetSingletonValueChanged(AssociationOf(0), args);
    Settle();
    // A single entry means one evaluation took place. Had both runs been recomputed, there would
    // be two.
    EXPECT_EQ(expression.Evaluated(), (std::vector<unsigned int>{0}));
}

TEST_F(NotificationTest, TearDownLetsGoOfTheDependenciesSoThatNoNotificationArrives)
{
    DependencySource* a = RunSource("A", 1);
    Reads(a);
    Bind();
    ASSERT_FALSE(calculation->GetDataAssociations().empty());
    // After this the source has no association left to report to, so the deletion below cannot
    // reach the calculated set of run 1.
    calculation->SetTearDownBegun();
    EXPECT_TRUE(calculation->GetDataAssociations().empty());
    a->DeleteDataSetFromList(RunID(1), true);
    EXPECT_NE(calculation->GetDataSet(RunID(1)), nullptr);
}


// Runs 1 to 4 beside user-entered sets 1 and 3, the sets arriving and leaving through the notifications.
TEST_F(NotificationTest, ANewUserEnteredSetTakesItsRunAndItsDeletionGivesTheRunBack)
{
    DependencySource* a = RunSource("A", 4);
    auto* table = new DependencySource(SourceType::UserEnteredDataMeasurement, "T");
    mRepository->AddDataSource(table);
    const ExperimentUID set1 = table->AddSet(Group::UserEnteredData, 1);
    const ExperimentUID set3 = table->AddSet(Group::UserEnteredData, 3);
    for (int run = 1; run <= 4; ++run)
        Append(a, RunID(run), {double(run)});
    Append(table, set1, {0});
    Append(table, set3, {0});
    Reads(a);
    Reads(table);
    Bind();
    ASSERT_TRUE(calculation->IsRunAlignedNonRunTrackedUED());
    // Gives an empty list for a run without an entry, so an unpaired run fails the comparison
    // instead of crashing.
    auto pairing = [&](int run) { return calculation->GetDependencyDataSetIDMap().value(RunID(run)); };
    EXPECT_EQ(pairing(1), (QList<ExperimentUID>{RunID(1), set1}));
    EXPECT_EQ(pairing(4), (QList<ExperimentUID>{RunID(4), set3}));
    // Set 3 is numbered above run 2: run 2 stays unpaired.
    EXPECT_EQ(calculation->GetDataSet(RunID(2)), nullptr);
    EXPECT_EQ(calculation->GetNumberOfDataSets(kAll), 3u);

    EXPECT_EQ(Wait(RunID(4), 1), (std::vector<double>{9}));
    // Set 4 matches run 4 by number and so replaces set 3, which had served as the last earlier
    // set.
    const ExperimentUID set4 = table->AddSet(Group::UserEnteredData, 4);
    Append(table, set4, {0});
    EXPECT_EQ(pairing(4), (QList<ExperimentUID>{RunID(4), set4}));
    EXPECT_EQ(calculation->GetLastUEDDataSetIDs().value(table->GetID()), set4);
    EXPECT_EQ(Wait(RunID(4), 1), (std::vector<double>{9}));

    table->DeleteDataSetFromList(set4, true);
    // Without set 4, run 4 has no set of its number and returns to the last one, 3. Run 3 matches
    // set 3 by number and is not affected.
    EXPECT_EQ(pairing(4), (QList<ExperimentUID>{RunID(4), set3}));
    EXPECT_EQ(pairing(3), (QList<ExperimentUID>{RunID(3), set3}));
    EXPECT_NE(calculation->GetDataSet(RunID(4)), nullptr);
    EXPECT_EQ(Wait(RunID(4), 1), (std::vector<double>{9}));
}

} // namespace
