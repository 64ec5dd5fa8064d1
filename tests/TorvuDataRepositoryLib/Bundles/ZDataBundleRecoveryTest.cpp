/*
 * Checks how a bundle keeps its inputs right when the data under them is deleted, changed or
 * brought back. A recoverable deletion, a type change or a base unit change leaves a listener in
 * the bundle, marked with the input's index and a mode. The matching undo puts the input back and
 * drops the listener, while a final deletion drops it without restoring. Tests cause these events
 * through the sources and the repository or raise them by hand, then read the listeners, the
 * connections and the event log. The log is usually cleared just before the step under test, so
 * that set-up events are not counted.
 */
#include "Bundles/BundleFixture.h"

#include "Adapters/ZUnitConverterAdapter.h"
#include "Bundles/ZRecoverableDataListener.h"
#include "Sources/IDataSource.h"
#include "Sources/IUserEnteredDataMeasurement.h"

#include <QDomDocument>

namespace {

using Listener = ZRecoverableDataListener;

class BundleRecoveryTest : public BundleTest
{
protected:
    // A source the user may remove, with one run of n values.
    SourceMeasurement* Removable(unsigned int n, ZDataSet** setOut = nullptr)
    {
        SourceMeasurement* source = AddSource(ZData::DataSourceType::UserEnteredDataMeasurement);
        ZDataSet* set = source->AddRun(1);
        Append(*set, 0.0, 1.0, n);
        if (setOut)
            *setOut = set;
        return source;
    }
    int Listeners() const { return mBundle->Base().GetRecoverableListeners().size(); }
    // Matches on index and mode together, so a test can tell a listener on the right input from
    // one that merely exists.
    int ListenersOf(unsigned int input, Listener::ListenMode mode) const
    {
        int n = 0;
        for (const Listener* l : mBundle->Base().GetRecoverableListeners())
            n += l->mInputIndex == input && l->mListenMode == mode ? 1 : 0;
        return n;
    }
    // An input without data info reads as NullSetID, so tests can compare the result directly and
    // need no null check.
    ExperimentUID SetOf(unsigned int input)
    {
        ZData::IDataInfo* info = B().GetInputDataInfo(input);
        return info ? info->GetSetID() : ZData::NullSetID;
    }
    // Raised on the source being left. The arguments carry the token of the source to move to, and
    // reversal marks the event as an undo. The helper swaps nothing itself: a changed connection
    // is the bundle's response.
    static void RaiseTypeChanging(ZData::IDataSource& source, ZData::IDataSource& into, bool reversal)
    {
        ZData::ZDataSourceTypeChangingArgs args(source.GetDataSourceType(), into.GetDataSourceType(),
                                                into.GetDataToken(), reversal);
        source.DataSourceTypeChangingEvent.Raise(source, args);
    }
    // Only announces the change and does not set a unit on the source, so the tests look for the
    // effect in the input's converter.
    static void RaiseBaseUnit(ZData::IDataSource& source, int oldUnit, int newUnit, bool reversal)
    {
        ZData::ZUnitChangedEventArgs args(oldUnit, newUnit, reversal);
        source.BaseUnitChangedEvent.Raise(source, args);
    }
    // Gives null if the input has no such adapter, so callers assert on the result before using
    // it.
    ZUnitConverterAdapter* Converter(unsigned int input)
    {
        return dynamic_cast<ZUnitConverterAdapter*>(
            B().GetInput(input)->FindDataAdapter(ZData::DataAdapterType::UnitConverter, true));
    }
};

TEST_F(BundleRecoveryTest, DeletingTheShownRunAndUndoingItRestoresTheInput)
{
    ZDataSet* first = nullptr;
    SourceMeasurement* source = Regular(1.0, 5, 0.0, &first);
    ASSERT_EQ(Add(source), 0u);
    ZDataSet* second = source->AddRun(2);
    Append(*second, 0.0, 1.0, 3);
    // The input follows the latest run.
    ASSERT_EQ(SetOf(0), second->GetSetID());
    // Without the lock, deleting the first run could not show the locked behaviour: a tracking
    // input moves to another run, as the next test shows.
    B().LockInputDataSetTracking(0);
    B().ChangeInputDataConnection(0, first->GetSetID());
    ASSERT_EQ(SetOf(0), first->GetSetID());
    // The ID is copied because the run is known by its ID alone once it has been deleted.
    const ExperimentUID firstID = first->GetSetID();
    mBundle->events.clear();

    source->DeleteDataSet(firstID, true);
    // The first number is the input and the second is 1 for a recoverable deletion, 0 for a final
    // one.
    EXPECT_EQ(mBundle->Events("InputDataSetDeleted"), QStringList({"InputDataSetDeleted 0 1"}));
    // Locked inputs read nothing once their set is gone.
    EXPECT_EQ(SetOf(0), ZData::NullSetID);
    EXPECT_EQ(ListenersOf(0, Listener::DataSetRecovery), 1);

    mBundle->events.clear();
    source->RecoverDataSet(firstID);
    EXPECT_EQ(SetOf(0), firstID);
    EXPECT_EQ(B().GetLatestDataSetTrackingModeForInput(0), ZData::InputLatestDataSetTrackingMode::Locked);
    EXPECT_EQ(mBundle->Count("InputDataSetRecovered 0"), 1);
    EXPECT_EQ(Listeners(), 0);
    // Five values is the length of the first run; the second has three, so the size confirms which
    // run is read.
    EXPECT_EQ(B().GetDataSizeForInput(0), 5u);
}

TEST_F(BundleRecoveryTest, ATrackingInputMovesToTheLatestRunAndAFinalDeletionEndsTheWait)
{
    ZDataSet* first = nullptr;
    SourceMeasurement* source = Regular(1.0, 5, 0.0, &first);
    ZDataSet* second = source->AddRun(2);
    Append(*second, 0.0, 1.0, 3);
    ASSERT_EQ(Add(source), 0u);
    ASSERT_EQ(SetOf(0), second->GetSetID());
    const ExperimentUID secondID = second->GetSetID();

    source->DeleteDataSet(secondID, true);
    // The input falls back to the remaining run at once, yet a listener stays in case the deleted
    // one returns.
    EXPECT_EQ(SetOf(0), first->GetSetID());
    EXPECT_EQ(Listeners(), 1);

    mBundle->events.clear();
    // The same run is deleted again, now for good. The input already reads the first run, so the
    // deletion must be reported and the listener dropped without moving the input.
    source->DeleteDataSet(secondID, false);
    EXPECT_EQ(mBundle->Events("InputDataSetDeleted"), QStringList({"InputDataSetDeleted 0 0"}));
    EXPECT_EQ(Listeners(), 0);
    EXPECT_EQ(SetOf(0), first->GetSetID());
}

TEST_F(BundleRecoveryTest, DeletingTheMeasurementDisconnectsAndRecoveringItReconnects)
{
    ZDataSet* set = nullptr;
    SourceMeasurement* source = Removable(4, &set);
    ASSERT_EQ(Add(source), 0u);
    const ExperimentUID sourceID = source->GetID();
    mBundle->events.clear();

    ASSERT_TRUE(mRepository->RemoveDataSource(sourceID, true));
    EXPECT_EQ(mBundle->Count("InputDataSourceDeleted 0 1"), 1);
    EXPECT_EQ(B().GetDataSourceAccess(0), nullptr);
    EXPECT_EQ(ListenersOf(0, Listener::DataSourceRecovery), 1);

    mBundle->events.clear();
    ASSERT_TRUE(mRepository->RecoverDataSource(sourceID));
    EXPECT_EQ(B().GetDataSourceAccess(0), source);
    // Recovering the source brings back the data set as well as the connection.
    EXPECT_EQ(SetOf(0), set->GetSetID());
    EXPECT_EQ(mBundle->Count("InputDataSourceRecovered 0"), 1);
    EXPECT_EQ(Listeners(), 0);
}

// A source that announces its end while it is still whole.
TEST_F(BundleRecoveryTest, AFinalDeletionOfTheMeasurementLeavesNoListener)
{
    SourceMeasurement* source = Removable(4);
    ASSERT_EQ(Add(source), 0u);
    mBundle->events.clear();
    ZData::ZDataSourceDeletedEventArgs args(source, false);
    // Raising the event directly leaves the source in the repository, so the empty connection
    // below comes from the bundle's handling of the event alone.
    source->SourceDeletedEvent.Raise(*source, args);
    EXPECT_EQ(mBundle->Events("InputDataSourceDeleted"), QStringList({"InputDataSourceDeleted 0 0"}));
    EXPECT_EQ(Listeners(), 0);
    EXPECT_EQ(B().GetDataSourceAccess(0), nullptr);
}

TEST_F(BundleRecoveryTest, AFinalDeletionAfterARecoverableOneIsReportedOnce)
{
    SourceMeasurement* source = Removable(4);
    ASSERT_EQ(Add(source), 0u);
    ASSERT_TRUE(mRepository->RemoveDataSource(source->GetID(), true));
    ASSERT_EQ(Listeners(), 1);
    mBundle->events.clear();
    // The input no longer holds the source: only the listener hears the end.
    ASSERT_TRUE(mRepository->RemoveDataSource(source->GetID(), false));
    EXPECT_EQ(mBundle->Events("InputDataSourceDeleted"), QStringList({"InputDataSourceDeleted 0 0"}));
    EXPECT_EQ(Listeners(), 0);
}

// Each change suspends the listener of the change before it; reversals unwind newest first.
TEST_F(BundleRecoveryTest, TwoTypeChangesAreUnwoundNewestFirst)
{
    SourceMeasurement* a = Regular(1.0, 3);
    SourceMeasurement* b = Regular(1.0, 4);
    SourceMeasurement* c = Regular(1.0, 5);
    ASSERT_EQ(Add(a), 0u);
    mBundle->events.clear();

    // The path is a to b, then b to c. The first listener waits for the way back to a and is
    // suspended by the second change; the newer one waits for the way back to b.
    RaiseTypeChanging(*a, *b, false);
    EXPECT_EQ(B().GetDataSourceAccess(0), b);
    RaiseTypeChanging(*b, *c, false);
    EXPECT_EQ(B().GetDataSourceAccess(0), c);
    EXPECT_EQ(ListenersOf(0, Listener::DataTypeChangeReversal), 2);
    const auto& listeners = B().GetRecoverableListeners();
    ASSERT_EQ(listeners.size(), 2);
    EXPECT_TRUE(listeners.at(0)->IsSuspended());
    EXPECT_FALSE(listeners.at(1)->IsSuspended());
    EXPECT_EQ(mBundle->Count("InputDataSourceChanging 0"), 2);

    // A reversal on the older source is not heard while the newer change is pending.
    RaiseTypeChanging(*b, *a, true);
    EXPECT_EQ(B().GetDataSourceAccess(0), c);

    // Undoing the newest change removes its listener and resumes the one before it. That is why
    // the reversal from b to a, ignored a moment ago, works when it is raised again below.
    RaiseTypeChanging(*c, *b, true);
    EXPECT_EQ(B().GetDataSourceAccess(0), b);
    ASSERT_EQ(B().GetRecoverableListeners().size(), 1);
    EXPECT_FALSE(B().GetRecoverableListeners().at(0)->IsSuspended());

    RaiseTypeChanging(*b, *a, true);
    EXPECT_EQ(B().GetDataSourceAccess(0), a);
    // The sources have 3, 4 and 5 values, so a size of 3 shows that the data, too, is that of a.
    EXPECT_EQ(B().GetDataSizeForInput(0), 3u);
    EXPECT_EQ(Listeners(), 0);
    // Two changes and two reversals make four; the ignored reversal must not add a fifth.
    EXPECT_EQ(mBundle->Count("InputDataSourceChanging 0"), 4);
}

TEST_F(BundleRecoveryTest, ABaseUnitChangeAndItsReversalPutTheUnitsBack)
{
    SourceMeasurement* source = Regular(1.0, 3);
    ASSERT_EQ(Add(source), 0u);
    ZUnitConverterAdapter* converter = Converter(0);
    ASSERT_NE(converter, nullptr);
    // Both units are copied now because the adapter's converter is changed in place, and the
    // reversal has to bring back the output unit as well as the input unit.
    const ZData::UnitType::Enum in = converter->GetConverter().mInUnit;
    const ZData::UnitType::Enum out = converter->GetConverter().mOutUnit;
    const int other = int(in) + 1;

    RaiseBaseUnit(*source, int(in), other, false);
    EXPECT_EQ(ListenersOf(0, Listener::BaseUnitChangeReversal), 1);
    EXPECT_EQ(int(converter->GetConverter().mInUnit), other);

    mBundle->events.clear();
    RaiseBaseUnit(*source, other, int(in), true);
    EXPECT_EQ(converter->GetConverter().mInUnit, in);
    EXPECT_EQ(converter->GetConverter().mOutUnit, out);
    EXPECT_EQ(mBundle->Count(QString("BaseUnitChanged 0 %1 %2").arg(other).arg(int(in))), 1);
    // Each event of this kind must be for input 0 and carry -1 as its first value. None is
    // required.
    for (const QString& e : mBundle->Events("DefaultUnitChanged"))
        EXPECT_TRUE(e.startsWith("DefaultUnitChanged 0 -1 ")) << e.toStdString();
    EXPECT_EQ(Listeners(), 0);
}

TEST_F(BundleRecoveryTest, AUserEnteredColumnsTypeChangeReachesTheInputsUnitConverter)
{
    const ZDataToken token = mRepository->AddUserEnteredData("Notes", ZData::DataType::Numeric, false);
    auto* column =
        dynamic_cast<ZData::IUserEnteredDataMeasurement*>(mRepository->GetDataMeasurement(token.GetDataSourceID()));
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(B().AddDataInput(token), 0u);
    // The same pointer is read after both events, so the type has to change on the existing
    // adapter and not on a replacement.
    ZUnitConverterAdapter* converter = Converter(0);
    ASSERT_NE(converter, nullptr);
    ZData::ZDataTypeChangedEventArgs toText(ZData::DataType::Numeric, ZData::DataType::Text);
    column->DataTypeChangedEvent.Raise(*column, toText);
    EXPECT_EQ(converter->GetDataType(), ZData::DataType::Text);
    ZData::ZDataTypeChangedEventArgs back(ZData::DataType::Text, ZData::DataType::Numeric);
    column->DataTypeChangedEvent.Raise(*column, back);
    EXPECT_EQ(converter->GetDataType(), ZData::DataType::Numeric);

    // A disconnected input hears no more of the column.
    B().DisconnectInputFromData(0);
    // Looks at the subscription itself, which shows the disconnection without raising another
    // event.
    EXPECT_FALSE(B().GetInput(0)->IsSubscribedTo(&column->DataTypeChangedEvent));
}

// When an input goes, its listeners go with it and those of the inputs after
// it move down one, so that an undo never restores into another input.
TEST_F(BundleRecoveryTest, ARemovedInputsListenersGoAndLaterOnesMoveDown)
{
    ZDataSet* setA = nullptr;
    ZDataSet* setB = nullptr;
    SourceMeasurement* a = Regular(1.0, 3, 0.0, &setA);
    SourceMeasurement* b = Regular(1.0, 6, 0.0, &setB);
    // Source a feeds inputs 0 and 2, with b between them. Deleting one run of a therefore leaves
    // two listeners, and b's run adds the third.
    ASSERT_EQ(Add(a), 0u);
    ASSERT_EQ(Add(b), 1u);
    ASSERT_EQ(Add(a), 2u);
    const ExperimentUID idA = setA->GetSetID();
    const ExperimentUID idB = setB->GetSetID();
    a->DeleteDataSet(idA, true);
    b->DeleteDataSet(idB, true);
    ASSERT_EQ(Listeners(), 3);

    // Called on its own, without removing an input. The listener of input 0 goes, b's moves from 1
    // to 0 and the second one for a moves from 2 to 1.
    B().RenumberRecoverableListeners(0);
    ASSERT_EQ(Listeners(), 2);
    for (const Listener* l : B().GetRecoverableListeners()) {
        EXPECT_EQ(l->mListenMode, Listener::DataSetRecovery);
        // After the shift, index 0 has to belong to b's run and index 1 to a's. Checking the set
        // ID catches listeners that kept the right count but got mixed up.
        EXPECT_EQ(l->mDataSetID, l->mInputIndex == 0 ? idB : idA);
    }
    EXPECT_EQ(ListenersOf(0, Listener::DataSetRecovery), 1);
    EXPECT_EQ(ListenersOf(1, Listener::DataSetRecovery), 1);

    // Past the end: nothing changes.
    B().RenumberRecoverableListeners(5);
    EXPECT_EQ(Listeners(), 2);
}

// Removing an input in front of others: each undo still restores into the input it belongs to.
TEST_F(BundleRecoveryTest, AnUndoAfterAnEarlierInputWasRemovedRestoresItsOwnInput)
{
    ZDataSet* setA = nullptr;
    ZDataSet* setB = nullptr;
    SourceMeasurement* a = Regular(1.0, 3, 0.0, &setA);
    SourceMeasurement* b = Regular(1.0, 6, 0.0, &setB);
    ASSERT_EQ(Add(a), 0u);
    ASSERT_EQ(Add(b), 1u);
    ASSERT_EQ(Add(a), 2u);
    const ExperimentUID idA = setA->GetSetID();
    const ExperimentUID idB = setB->GetSetID();
    for (unsigned int input = 0; input < 3; ++input)
        B().LockInputDataSetTracking(input);
    a->DeleteDataSet(idA, true);
    b->DeleteDataSet(idB, true);

    // Removing the input has to renumber the listeners too. Input b is now 0 and the second a is
    // 1; had b's listener kept index 1, its undo would restore into a's input.
    B().RemoveDataInput(0);
    ASSERT_EQ(Listeners(), 2);
    b->RecoverDataSet(idB);
    EXPECT_EQ(SetOf(0), idB);
    EXPECT_EQ(SetOf(1), ZData::NullSetID);
    a->RecoverDataSet(idA);
    EXPECT_EQ(SetOf(1), idA);
    EXPECT_EQ(Listeners(), 0);
}

// The bundle hears of a final removal while the source is still whole.
TEST_F(BundleRecoveryTest, AMeasurementRemovedForGoodFromTheRepositoryLeavesTheInputUnconnected)
{
    SourceMeasurement* source = Regular(1.0, 4);
    ASSERT_EQ(Add(source), 0u);
    // Taken beforehand, because the source pointer must not be used after a final removal.
    const ExperimentUID id = source->GetID();
    mRepository->RemoveDataSourceFromList(id, false);
    EXPECT_EQ(mRepository->GetDataSource(id), nullptr);
    EXPECT_EQ(B().GetInput(0)->GetDataSource(), nullptr);
    EXPECT_EQ(Listeners(), 0);
}

// A listener whose input has gone restores nothing and is still dropped.
TEST_F(BundleRecoveryTest, AListenerPastTheLastInputIsDroppedWithoutRestoring)
{
    ZDataSet* set = nullptr;
    SourceMeasurement* a = Regular(1.0, 3);
    SourceMeasurement* b = Regular(1.0, 3, 0.0, &set);
    ASSERT_EQ(Add(a), 0u);
    ASSERT_EQ(Add(b), 1u);
    const ExperimentUID id = set->GetSetID();
    b->DeleteDataSet(id, true);
    ASSERT_EQ(ListenersOf(1, Listener::DataSetRecovery), 1);
    B().RemoveDataInput(1);
    mBundle->events.clear();
    b->RecoverDataSet(id);
    // Read only after the undo, so the test requires that no listener is left by then, whether it
    // went with the input or with the event.
    EXPECT_EQ(Listeners(), 0);
    EXPECT_EQ(mBundle->Count("InputDataSetRecovered"), 0);
    EXPECT_EQ(B().GetDataSourceAccess(0), a);
}

TEST_F(BundleRecoveryTest, ABundleDestroyedWithPendingListenersLeavesTheSourcesClean)
{
    ZDataSet* set = nullptr;
    SourceMeasurement* source = Regular(1.0, 3, 0.0, &set);
    SourceMeasurement* other = Removable(3);
    ASSERT_EQ(Add(source), 0u);
    ASSERT_EQ(Add(other), 1u);
    const ExperimentUID id = set->GetSetID();
    source->DeleteDataSet(id, true);
    // Adds a type change listener on input 1 to the data set listener on input 0, so that both
    // kinds are pending when the bundle goes.
    RaiseTypeChanging(*other, *source, false);
    ASSERT_EQ(Listeners(), 2);

    // The sources outlive the bundle here. Subscriptions left on them would make the events below
    // call into destroyed listeners.
    mBundle.reset();
    // The undo and the reversal find nobody listening.
    source->RecoverDataSet(id);
    RaiseTypeChanging(*source, *other, true);
    ASSERT_TRUE(mRepository->RemoveDataSource(other->GetID(), false));
}

TEST_F(BundleRecoveryTest, NewRunsAreFollowedOnlyAsTheBundleIsTold)
{
    SourceMeasurement* source = Regular(1.0, 3);
    ASSERT_EQ(Add(source), 0u);
    const ExperimentUID before = SetOf(0);

    // Three steps: with new runs switched off, run 2 is ignored; with calibration runs only, run 3
    // is ignored as well; run 4 passes the filter through its data group and is followed.
    B().RespondToNewDataSets(false);
    source->AddRun(2);
    EXPECT_EQ(SetOf(0), before);

    B().RespondToNewDataSets(true);
    B().RespondToNewCalibrationRunsOnly(true);
    source->AddRun(3);
    EXPECT_EQ(SetOf(0), before);
    ZDataSet* calibration = source->AddRun(4, 0.0, QUuid::createUuid(), ZData::DataParameter::DataGroup::Enum(1536));
    EXPECT_EQ(SetOf(0), calibration->GetSetID());
    // The log was not cleared in this test, so a count of one covers all three added runs.
    EXPECT_EQ(mBundle->Count("InputTrackedNewDataSet 0"), 1);
}

} // namespace
