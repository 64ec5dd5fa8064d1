/*
 * Checks how a bundle keeps its list of inputs and chooses what each one reads. Tests add inputs
 * by token to the fixture's bundle, which resolves the token to a source and a data set, then look
 * at the input's state and the event log the fake bundle records. Both the log and the input
 * positions are shared state: tests that count events after a later step clear the log first, and
 * removing an input moves the ones behind it. The last test builds a bundle of its own, because it
 * has to destroy it while work is still queued.
 */
#include "Bundles/BundleFixture.h"

#include "Sources/IIndependentMeasurement.h"

using ZData::DataSourceType;

namespace {
// The largest unsigned value stands for "no position": AddDataInput returns it on refusal and
// GetLastAlignedIndex before anything is aligned. Position 0 is a valid answer, so zero cannot
// play that role.
constexpr unsigned int kNone = 0xFFFFFFFFu;
}

TEST_F(BundleTest, ANewBundleAlignsByIndexFollowsNewSetsAndHasNothingRunning)
{
    ZDataBundle& b = B();
    EXPECT_EQ(b.GetAlignmentMode(), ZData::ZAlignmentMode::Index);
    EXPECT_EQ(b.GetCurrentAligningMode(), ZData::ZAlignmentMode::Index);
    EXPECT_EQ(b.GetGenericTokenMode(), 1);
    EXPECT_EQ(b.GetAllInputsTrackingModeForLatestDataSet(), 3);
    EXPECT_TRUE(b.AreAllInputsUnlocked());
    EXPECT_EQ(b.GetFrameMode(), ZData::FrameMode::Off);
    EXPECT_EQ(b.GetAlignedLengthMode(), 1);
    EXPECT_TRUE(b.HasNoInputs());
    EXPECT_EQ(b.GetNumberOfInputs(), 0u);
    EXPECT_FALSE(b.IsAlignTimerActive());
    EXPECT_FALSE(b.IsTaskTimerActive());
    // With no inputs there is nothing left to align, so an empty bundle already counts as
    // complete.
    EXPECT_TRUE(b.IsAlignmentComplete());
    EXPECT_EQ(b.GetLastAlignedIndex(), kNone);
    EXPECT_EQ(b.GetAlignTimeBudget(), 10.0);
    EXPECT_NE(b.GetBundleID(), ExperimentUID());
    // A second, temporary bundle shows that the id is made per instance and is not a shared
    // constant.
    EXPECT_NE(b.GetBundleID(), FakeDataBundle().GetBundleID());
}

TEST_F(BundleTest, AddDataInputAppendsAnUnconnectedInputForTheNullTokenAndRefusesUnknownSources)
{
    ZDataBundle& b = B();
    EXPECT_EQ(b.AddDataInput(ZDataToken()), 0u);
    EXPECT_EQ(b.GetNumberOfInputs(), 1u);
    EXPECT_TRUE(b.IsInputEmpty(0));
    EXPECT_FALSE(b.IsInputConnectedToData(0));

    // The source id is freshly generated, so no measurement in the repository carries it and the
    // lookup has to fail. The count must then still be 1: a refused token leaves no half-made
    // input behind.
    ZDataToken unknown(ExperimentUID(QUuid::createUuid()), ZData::NullSetID, DataSourceType::SensorMeasurement,
                       ZData::UnitType::Enum(-1));
    EXPECT_EQ(b.AddDataInput(unknown), kNone);
    EXPECT_EQ(b.GetNumberOfInputs(), 1u);

    SourceMeasurement* source = Regular(1.0, 5);
    EXPECT_EQ(Add(source), 1u);
    EXPECT_TRUE(b.IsInputConnectedToData(1));
    EXPECT_EQ(b.GetDataSourceAccess(1), source);
    // Connecting raises one event for the source and one for the data set, each carrying the
    // input's position. The unconnected input at 0 does not shift the numbering, so both name 1.
    EXPECT_EQ(mBundle->Count("InputConnectedToDataSource 1"), 1);
    EXPECT_EQ(mBundle->Count("InputConnectedToDataSet 1"), 1);
}

// Adding the master's token twice gives two inputs but one proxy: the bundle makes it for the
// first input and reuses it for the second. Code that compares an input's source with the master
// must expect them to differ.
TEST_F(BundleTest, TimeInputsGoOnTheBundlesOwnTimeProxyNotTheMaster)
{
    ZDataBundle& b = B();
    ZData::IDataSource* master = mRepository->GetMasterTimeMeasurement()->GetDataSourceInterface();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(b.AddDataInput(master->GetDataToken()), 0u);
    EXPECT_EQ(b.AddDataInput(master->GetDataToken()), 1u);
    ZData::IDataSource* first = b.GetDataSourceAccess(0);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, master);
    EXPECT_EQ(b.GetDataSourceAccess(1), first);
    ASSERT_EQ(b.GetIndependentMeasurements().size(), 1);
    EXPECT_EQ(static_cast<ZData::IDataSource*>(b.GetIndependentMeasurements().first()), first);
    EXPECT_FALSE(b.GetIndependentMeasurements().first()->IsMaster());
    // Saved, the input names the master rather than the proxy.
    EXPECT_EQ(b.GetPersistableDataTokenForInput(0u).GetDataSourceID(), master->GetID());
}

// In the mode a new bundle starts with, 1, a token without a set id is connected to the newest
// run. In mode 0 the input is still added, but reads no set.
TEST_F(BundleTest, TheGenericTokenModeDecidesWhichSetANewConnectionReads)
{
    ZDataSet* set = nullptr;
    SourceMeasurement* source = Regular(1.0, 3, 0.0, &set);
    ZDataSet* latest = source->AddRun(2);
    ASSERT_EQ(Add(source), 0u);
    EXPECT_EQ(B().GetInputDataInfo(0), latest);

    B().SetGenericTokenMode(0);
    ASSERT_EQ(Add(source), 1u);
    EXPECT_EQ(B().GetInputDataInfo(1), nullptr);
    EXPECT_FALSE(B().IsInputConnectedToData(1));

    // A set named in the token is taken as it is.
    ZDataToken named = source->GetDataToken();
    named.SetDataSetID(set->GetSetID());
    ASSERT_EQ(B().AddDataInput(named), 2u);
    EXPECT_EQ(B().GetInputDataInfo(2), set);
}

TEST_F(BundleTest, IndexAndFrequencyMeasurementsReadTheirFixedSets)
{
    ZDataBundle& b = B();
    SourceMeasurement* index = AddSource(DataSourceType::IndexMeasurement);
    SourceMeasurement* frequency = AddSource(DataSourceType::FrequencyMeasurement);
    // The probe belongs to no bundle, so the answers depend on the source and the id passed in,
    // not on the state of a connected input.
    ZDataInput probe(nullptr);
    EXPECT_EQ(b.ChooseDataSetID(&probe, index, ZData::NullSetID, false), ZData::IndexSetID);
    EXPECT_EQ(b.ChooseDataSetID(&probe, frequency, ZData::NullSetID, false), ZData::FrequencySetID);
    EXPECT_EQ(b.ChooseDataSetID(&probe, nullptr, ZData::NullSetID, false), ZData::NullSetID);
    const ExperimentUID given(QUuid::createUuid());
    // An id that is already given wins, even for a source that otherwise has a fixed set.
    EXPECT_EQ(b.ChooseDataSetID(&probe, index, given, false), given);
}

// The second source also has a newer run 2. Matching must pass over it and answer with the id of
// the set the first input reads, so that both inputs show the same run.
TEST_F(BundleTest, InATwoInputBundleTheBestMatchFollowsTheFirstInputsRun)
{
    B().SetGenericTokenMode(2);
    ZDataSet* firstSet = nullptr;
    SourceMeasurement* first = Regular(1.0, 3, 0.0, &firstSet);
    SourceMeasurement* second = Regular(1.0, 3);
    ZDataSet* secondRun2 = second->AddRun(2);
    ZDataToken token = first->GetDataToken();
    token.SetDataSetID(firstSet->GetSetID());
    ASSERT_EQ(B().AddDataInput(token), 0u);
    ASSERT_EQ(B().AddDataInput(ZDataToken()), 1u);
    // Both sources track runs: the second input takes the first one's set id.
    ZDataInput* input = B().GetInput(1);
    EXPECT_EQ(B().GetBestMatchDataSetIDForInput(input, second), firstSet->GetSetID());
    EXPECT_NE(B().GetBestMatchDataSetIDForInput(input, second), secondRun2->GetSetID());
    // Only in a bundle of two.
    B().AddDataInput(ZDataToken());
    // With a third input there is no single partner to follow, and the answer falls back to the
    // null id.
    EXPECT_EQ(B().GetBestMatchDataSetIDForInput(input, second), ZData::NullSetID);
}

TEST_F(BundleTest, ReconnectingToTheSetAlreadyReadChangesNothing)
{
    ZDataSet* set = nullptr;
    SourceMeasurement* source = Regular(1.0, 4, 0.0, &set);
    ASSERT_EQ(Add(source), 0u);
    // Alignment is finished and the log cleared first, so that an event or task found afterwards
    // can come only from the reconnection. The four aligned rows must survive it.
    B().CompleteAlignment(100, false);
    mBundle->events.clear();
    B().ChangeInputDataConnection(0, set->GetSetID());
    EXPECT_TRUE(mBundle->events.isEmpty()) << mBundle->events.join("\n").toStdString();
    EXPECT_TRUE(B().GetAligningTasks().isEmpty());
    EXPECT_EQ(B().GetAlignedDataSize(), 4u);
}

TEST_F(BundleTest, RemovingTheFirstOfThreeInputsRenumbersTheOthersAndReportsTheDisconnection)
{
    SourceMeasurement* a = Regular(1.0, 2);
    SourceMeasurement* b = Regular(1.0, 3);
    SourceMeasurement* c = Regular(1.0, 4);
    Add(a);
    Add(b);
    Add(c);
    // The pointers are kept across the removal to show that the input objects stay the same and
    // only their mBundleIndex drops by one: 1 becomes 0 and 2 becomes 1.
    ZDataInput* second = B().GetInput(1);
    ZDataInput* third = B().GetInput(2);
    mBundle->events.clear();
    B().RemoveDataInput(0);
    EXPECT_EQ(B().GetNumberOfInputs(), 2u);
    EXPECT_EQ(B().GetInput(0), second);
    EXPECT_EQ(second->mBundleIndex, 0u);
    EXPECT_EQ(third->mBundleIndex, 1u);
    // The disconnection events carry the position the input had when it was removed, although
    // another input holds position 0 by the time they are counted.
    EXPECT_EQ(mBundle->Count("InputDisconnectedFromDataSource 0"), 1);
    EXPECT_EQ(mBundle->Count("InputDisconnectedFromDataSet 0"), 1);
    EXPECT_EQ(B().GetDataSourceAccess(0), b);
    // A bad position does nothing.
    B().RemoveDataInput(7);
    EXPECT_EQ(B().GetNumberOfInputs(), 2u);
}

TEST_F(BundleTest, BadPositionsGetNeutralAnswers)
{
    ZDataBundle& b = B();
    EXPECT_TRUE(b.IsInputEmpty(3));
    // A missing input counts as discrete, and so does a bundle without inputs, as the whole-bundle
    // check further down shows.
    EXPECT_TRUE(b.IsInputDiscreteData(3));
    EXPECT_FALSE(b.IsInputConnectedToData(3));
    EXPECT_EQ(b.GetInput(3), nullptr);
    EXPECT_EQ(b.GetSourceTypeOfInput(3), DataSourceType::Enum(0));
    EXPECT_EQ(b.GetLatestDataSetTrackingModeForInput(3), 0);
    EXPECT_EQ(b.ConnectInputToData(3, ZDataToken()), ZData::DataError::InputIndexInvalid);
    EXPECT_EQ(b.SetUnitForInput(3u, ZData::UnitType::Enum(1)), ZData::DataError::InputIndexInvalid);
    EXPECT_EQ(b.GetCurrentUnitForInput(3u), ZData::UnitType::Enum(-1));
    // The text starts non-empty to prove that the call clears it for a bad position instead of
    // leaving the caller's old value.
    QString text = "kept";
    b.GetCurrentUnitForInput(3u, text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(b.GetQualifiedCustomNameForInput(3, "name", ZData::NamingQualifierMask::Enum(1)), "name");
    EXPECT_FALSE(b.InputIsMeasurementType(3));
    EXPECT_TRUE(b.IsDiscreteData());
    // A filled token goes in, so the last check shows that a failed query overwrites it with the
    // empty token.
    ZAdapterToken token = ZAdapterToken::CreateQuickCalcAdapterToken(ZData::QuickCalcType::Squared);
    EXPECT_FALSE(b.ProcessAdapterToken(3, token));
    EXPECT_FALSE(b.QueryAdapterToken(3, ZData::DataAdapterType::QuickCalc, token));
    EXPECT_EQ(token, ZAdapterToken::EMPTY_TOKEN);
}

// Locking one input sets its own mode and leaves the others alone. The bundle-wide setters write
// to the inputs already present, replacing such a single lock, and also set the mode that later
// inputs start with. Mode 0 is locked, 3 is tracking.
TEST_F(BundleTest, TrackingModesAreKeptPerInputAndForTheWholeBundle)
{
    Add(Regular(1.0, 2));
    Add(Regular(1.0, 2));
    B().LockInputDataSetTracking(1);
    EXPECT_TRUE(B().IsInputTrackingDataSets(0));
    EXPECT_FALSE(B().IsInputTrackingDataSets(1));
    B().SetLockAllInputs(true);
    EXPECT_FALSE(B().AreAllInputsUnlocked());
    EXPECT_EQ(B().GetLatestDataSetTrackingModeForInput(0), 0);
    B().SetAllInputsTrackingModeForLatestDataSet(3);
    EXPECT_EQ(B().GetLatestDataSetTrackingModeForInput(1), 3);
    // A new input takes the bundle's mode.
    B().SetLockAllInputs(true);
    Add(Regular(1.0, 2));
    EXPECT_EQ(B().GetLatestDataSetTrackingModeForInput(2), 0);
}

TEST_F(BundleTest, DestroyingABundleWithQueuedWorkAndListenersLeavesNothingBehind)
{
    auto bundle = std::make_unique<FakeDataBundle>();
    ZDataSet* set = nullptr;
    SourceMeasurement* source = Regular(0.1, 50, 0.0, &set);
    bundle->Base().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    bundle->Base().AddDataInput(source->GetDataToken());
    bundle->Base().AddDataInput(Regular(0.05, 80)->GetDataToken());
    bundle->Base().AddDataInput(mRepository->GetMasterTimeMeasurement()->GetDataToken());
    bundle->Base().AddAligningTask(0, 10, ZData::BundleDataChangeAction::MeasurementDataChanged,
                                   ZData::DataValueChangeAction::Appended);
    // The event args are handed over with the task; the test keeps no pointer to them.
    bundle->Base().AddBundleTask(BundleTask::SelectionRemoved, new ZEventArgs);
    int resets = 0;
    // Both handlers add to the same count, so the check after the destruction covers the two
    // events together: exactly one call in total.
    struct Listener : ZEventHandlerHost
    {
        int* count;
        void OnReset(IBundleDetail&, ZAlignmentResetEventArgs&) { ++*count; }
        void OnDeleted(IBundleDetail&) { ++*count; }
    } listener;
    listener.count = &resets;
    bundle->AlignmentReset.Subscribe(
        ZTwoArgDelegate<Listener, Listener, IBundleDetail&, ZAlignmentResetEventArgs&>(&listener, &Listener::OnReset));
    bundle->DetailDeleted.Subscribe(ZOneArgDelegate<Listener, Listener, IBundleDetail&>(&listener, &Listener::OnDeleted));
    // Both queues must really hold work here, otherwise the destruction would have nothing to drop
    // and the test would prove little.
    ASSERT_FALSE(bundle->Base().GetAligningTasks().isEmpty());
    ASSERT_EQ(bundle->Base().GetNumberOfQueuedTasks(), 1);
    const int before = resets;
    // The bundle goes while the listener and the source sets are still alive, so its last event
    // reaches a valid object.
    bundle.reset();
    EXPECT_EQ(resets, before + 1);
    // The data sets keep working without the bundle.
    EXPECT_EQ(set->GetDataSize(), 50u);
}
