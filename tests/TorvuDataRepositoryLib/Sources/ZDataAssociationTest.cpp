/*
 * Tests the link between a measurement and a container that wants to hear of its changes. The
 * association subscribes to the source and to the sets it covers, either all of them or one
 * specific set, and passes events on to its container. The container here writes each relayed
 * event as a short text, and the tests compare that log with the expected lines, so order and
 * absence both count. The sets are added before anything is bound, so their own additions do not
 * appear in the log.
 */
#include "Sources/AxisFixture.h"

#include "StubDataMeasurement.h"

namespace {

using ZData::DataSourceType;

// Writes down what the association relays, in order.
class RecordingContainer : public ZDataAssociationContainer
{
public:
    void NotifyBaseUnitChanged(ZDataAssociation&, ZData::ZUnitChangedEventArgs&) override { mLog << "base unit"; }
    void NotifyDefaultUnitChanged(ZDataAssociation&, ZData::ZUnitChangedEventArgs&) override
    {
        mLog << "default unit";
    }
    void NotifyDataSetAdded(ZDataAssociation&, ZData::ZDataSetAddedEventArgs& a) override
    {
        mLog << "added " + Name(a.mDataSetID);
    }
    // The second part is 1 if the set is kept for recovery and 0 if it is gone for good.
    void NotifyDataSetDeleted(ZDataAssociation&, ZData::ZDataSetDeletedEventArgs& a) override
    {
        mLog << QString("deleted %1 %2").arg(Name(a.mDataSetID)).arg(a.mKept);
    }
    void NotifyDataSetUndeleted(ZDataAssociation&, ZData::ZDataSetUndeletedEventArgs& a) override
    {
        mLog << "undeleted " + Name(a.mDataSetID);
    }
    void NotifyDataSetReplaced(ZDataAssociation&, ZData::ZDataSetAddedEventArgs& a) override
    {
        mLog << "replaced " + Name(a.mDataSetID);
    }
    // The handlers with empty bodies leave nothing in the log, so these events cannot be seen by
    // the tests.
    void NotifyDataSetsTrackRunsChanged(ZDataAssociation&, ZData::ZDataSetsTrackRunsChangedEventArgs&) override {}
    void NotifyDataSetSingletonValueChanged(ZDataAssociation&, ZData::ZDataSetSingletonValueChangedEventArgs&) override
    {
    }
    void NotifyTrialAdded(ZDataAssociation&, ZData::TrialEventArgs&) override {}
    void NotifyTrialDeleted(ZDataAssociation&, ZData::TrialEventArgs&) override {}
    void NotifyTrialUndeleted(ZDataAssociation&, ZData::TrialEventArgs&) override {}
    // A source that goes for good is let go, as every container does.
    void NotifyDataSourceDeleted(ZDataAssociation& association, ZData::ZDataSourceDeletedEventArgs& a) override
    {
        // Logged first, then let go: a recoverable source stays bound, because otherwise its
        // return could not be relayed.
        mLog << QString("source deleted %1").arg(a.mRecoverable);
        if (!a.mRecoverable)
            association.ClearMeasurement();
    }
    void NotifyDataSourceUndeleted(ZDataAssociation&, ZData::ZDataSourceUndeletedEventArgs&) override
    {
        mLog << "source undeleted";
    }
    void NotifyDataChanged(ZDataAssociation&, ZDataSet& set, ZData::ZDataChangedEventArgs& a) override
    {
        mLog << QString("changed %1 %2..%3").arg(Name(set.GetSetID())).arg(a.mFirstIndex).arg(a.mLastIndex);
    }
    void NotifyDataSetCleared(ZDataAssociation&, ZDataSet& set, ZData::ZDataChangedEventArgs&) override
    {
        mLog << "cleared " + Name(set.GetSetID());
    }
    void NotifyFrameStarted(ZDataAssociation&, ZDataSet& set) override { mLog << "frame started " + Name(set.GetSetID()); }
    void NotifyFrameEnded(ZDataAssociation&, ZDataSet& set) override { mLog << "frame ended " + Name(set.GetSetID()); }

    // Emptying the log on each call makes every comparison cover only what happened since the
    // previous one.
    QStringList Take()
    {
        QStringList taken = mLog;
        mLog.clear();
        return taken;
    }
    QStringList mLog;
    // An identifier not entered here is logged as a question mark.
    QMap<ExperimentUID, QString> mNames;

private:
    QString Name(const ExperimentUID& id) const { return mNames.value(id, QStringLiteral("?")); }
};

// A sensor measurement's interface with no measurement object behind it.
class InterfaceOnlyMeasurement : public StubDataMeasurement<ZData::IDataMeasurement>
{
public:
    ZData::DataSourceType::Enum GetDataSourceType() const override
    {
        return ZData::DataSourceType::SensorMeasurement;
    }
};

class AssociationTest : public AxisTest
{
protected:
    void SetUp() override
    {
        AxisTest::SetUp();
        mSource = AddSource();
        mA = Run(1, "A");
        mB = Run(2, "B");
    }
    ZDataSet* Run(unsigned int number, const QString& name)
    {
        // The identifier is made and named before the run is added, because adding can be relayed
        // at once and the log needs the name by then.
        const ExperimentUID id = QUuid::createUuid();
        mContainer.mNames[id] = name;
        return mSource->AddRun(number, 0.0, id);
    }
    // Bound, then restricted, as the independent measurements do it.
    void Bind(const ExperimentUID& id = ZData::NullSetID)
    {
        mAssociation.mPassCollectionChanges = true;
        mAssociation.SetMeasurement(mSource);
        mAssociation.SetSpecificDataSetID(id);
    }

    RecordingContainer mContainer;
    // Declared after the container it points to, so it is destroyed first and cannot call a
    // container that is gone.
    ZDataAssociation mAssociation{&mContainer};
    SourceMeasurement* mSource = nullptr;
    ZDataSet* mA = nullptr;
    ZDataSet* mB = nullptr;
};

TEST_F(AssociationTest, StartsUnboundCoveringAllSetsWithAFrameCompleted)
{
    EXPECT_EQ(mAssociation.mMeasurement, nullptr);
    EXPECT_EQ(mAssociation.mActualMeasurement, nullptr);
    EXPECT_EQ(mAssociation.mSpecificDataSetID, ZData::NullSetID);
    EXPECT_EQ(mAssociation.mSpecificRunNumber, 0u);
    EXPECT_FALSE(mAssociation.mPassCollectionChanges);
    EXPECT_TRUE(mAssociation.mFrameCompleted);
    EXPECT_EQ(mAssociation.GetSpecificDataSet(), nullptr);
    EXPECT_TRUE(mAssociation.GetDataSetIDList(ZData::DataSetFilter::AllSets).isEmpty());
}

// The restriction filters changes, additions and recoveries of other sets, but not deletions:
// appending to B and adding C stay silent, while deleting them is logged. B is deleted as
// recoverable and C for good, hence 1 and 0, and the recovery of B is again not relayed.
TEST_F(AssociationTest, ARestrictedAssociationRelaysChangesAndAdditionsOfItsSetButEveryRemoval)
{
    Bind(mA->GetSetID());
    EXPECT_EQ(mAssociation.mActualMeasurement, mSource);
    EXPECT_EQ(mAssociation.GetSpecificDataSet(), mA);
    AppendTimes(*mA, {0.0});
    AppendTimes(*mB, {0.0});
    EXPECT_EQ(mContainer.Take(), QStringList({"changed A 0..0"}));

    // The own set is re-added; another is not relayed.
    mSource->AddDataSetToList(mA);
    ZDataSet* c = Run(3, "C");
    EXPECT_EQ(mContainer.Take(), QStringList({"added A"}));

    mSource->DeleteDataSetFromList(mB->GetSetID(), true);
    mSource->DeleteDataSetFromList(c->GetSetID(), false);
    EXPECT_EQ(mContainer.Take(), QStringList({"deleted B 1", "deleted C 0"}));
    mSource->RecoverDeletedDataSet(mB->GetSetID());
    EXPECT_TRUE(mContainer.Take().isEmpty());
}

// Each round appends one value per set, so the index in the log tells the rounds apart. Narrowing
// to B must disconnect A, and widening must connect it again without doubling B.
TEST_F(AssociationTest, WideningAndNarrowingMovesTheConnections)
{
    Bind();
    AppendTimes(*mA, {0.0});
    AppendTimes(*mB, {0.0});
    EXPECT_EQ(mContainer.Take(), QStringList({"changed A 0..0", "changed B 0..0"}));

    mAssociation.SetSpecificDataSetID(mB->GetSetID());
    AppendTimes(*mA, {1.0});
    AppendTimes(*mB, {1.0});
    EXPECT_EQ(mContainer.Take(), QStringList({"changed B 1..1"}));

    mAssociation.SetSpecificDataSetID(ZData::NullSetID);
    AppendTimes(*mA, {2.0});
    AppendTimes(*mB, {2.0});
    EXPECT_EQ(mContainer.Take(), QStringList({"changed A 2..2", "changed B 2..2"}));
}

// With a run number set, a new set of that run is reported as replaced, not as added, and becomes
// the specific set. Only the number of the new set has to match: the set followed so far belongs
// to run 1.
TEST_F(AssociationTest, ANewSetOfTheFollowedRunReplacesTheSpecificOne)
{
    mAssociation.SetSpecificDataSetID(mA->GetSetID());
    mAssociation.SetSpecificRunNumber(3);
    mAssociation.SetMeasurement(mSource);
    ZDataSet* second = Run(3, "A again");
    EXPECT_EQ(mContainer.Take(), QStringList({"replaced A again"}));
    EXPECT_EQ(mAssociation.mSpecificDataSetID, second->GetSetID());
    Run(4, "other run");
    EXPECT_TRUE(mContainer.Take().isEmpty());

    // The old set stays connected, the new one is connected.
    AppendTimes(*second, {0.0});
    AppendTimes(*mA, {0.0});
    EXPECT_EQ(mContainer.Take(), QStringList({"changed A again 0..0", "changed A 0..0"}));

    // Clearing forgets the specific set but keeps the run number. Bound again, the association
    // therefore covers all sets, and a change in B comes through.
    mAssociation.ClearMeasurement();
    EXPECT_EQ(mAssociation.mSpecificDataSetID, ZData::NullSetID);
    EXPECT_EQ(mAssociation.mSpecificRunNumber, 3u);
    mAssociation.SetMeasurement(mSource);
    AppendTimes(*mB, {0.0});
    EXPECT_EQ(mContainer.Take(), QStringList({"changed B 0..0"}));
}

// The events are raised by hand, without changing data, and differ in the last argument, which
// marks a change made during collection. Both would log the same text, so it is the number of
// entries that shows one was held back.
TEST_F(AssociationTest, CollectionChangesPassOnlyWhenAllowed)
{
    mAssociation.SetMeasurement(mSource);
    ZData::ZDataChangedEventArgs collected(0, 0, ZData::DataValueChangeAction::Appended, true);
    ZData::ZDataChangedEventArgs edited(0, 0, ZData::DataValueChangeAction::Modified, false);
    mA->DataSetValuesChanged.Raise(*mA, collected);
    mA->DataSetValuesChanged.Raise(*mA, edited);
    EXPECT_EQ(mContainer.Take(), QStringList({"changed A 0..0"}));
    mAssociation.mPassCollectionChanges = true;
    mA->DataSetValuesChanged.Raise(*mA, collected);
    EXPECT_EQ(mContainer.Take(), QStringList({"changed A 0..0"}));
}

// Only the start and end of a frame move the flag; appending and clearing in between leave it
// false.
TEST_F(AssociationTest, FramesOfCoveredSetsToggleTheCompletedFlag)
{
    Bind(mA->GetSetID());
    mA->DataSetFrameStarted.Raise(*mA);
    EXPECT_FALSE(mAssociation.mFrameCompleted);
    AppendTimes(*mA, {0.0});
    mA->ClearAllData();
    EXPECT_FALSE(mAssociation.mFrameCompleted);
    mA->DataSetFrameEnded.Raise(*mA);
    EXPECT_TRUE(mAssociation.mFrameCompleted);
    EXPECT_EQ(mContainer.Take(),
              QStringList({"frame started A", "changed A 0..0", "cleared A", "frame ended A"}));
}

TEST_F(AssociationTest, SourceEventsAreRelayedAndDestructionLetsGo)
{
    Bind();
    // Removed as recoverable, so the container does not clear the association and the return of
    // the source is still heard.
    mRepository->RemoveDataSourceFromList(mSource->GetID(), true);
    mRepository->RecoverDataSource(mSource->GetID());
    ZData::ZUnitChangedEventArgs unit(0, 256, false);
    mSource->DefaultUnitChangedEvent.Raise(*mSource, unit);
    EXPECT_EQ(mContainer.Take(), QStringList({"source deleted 1", "source undeleted", "default unit"}));

    {
        ZDataAssociation gone(&mContainer);
        gone.SetMeasurement(mSource);
        EXPECT_TRUE(gone.IsSubscribedTo(&mSource->DataSetAddedEvent));
    }
    // Nothing of the destroyed association stays subscribed.
    AppendTimes(*mA, {0.0});
    EXPECT_EQ(mContainer.Take(), QStringList({"changed A 0..0"}));
}

TEST_F(AssociationTest, ASecondBindingOrAMeasurementTheRepositoryDoesNotResolveBindsNothingToSets)
{
    Bind();
    SourceMeasurement other;
    mAssociation.SetMeasurement(&other);
    // The first binding stands: a bound association ignores another measurement until it is
    // cleared.
    EXPECT_EQ(mAssociation.mMeasurement, mSource);

    // An index axis is no data measurement to the repository, and a sensor
    // measurement's interface without a measurement object behind it is none either.
    SourceMeasurement index(DataSourceType::IndexMeasurement, "index");
    ZDataSet* indexRun = index.AddRun(1);
    InterfaceOnlyMeasurement bare;
    // The casts give both entries the same pointer type, which the braced list needs. In either
    // case the given measurement is remembered but no actual one is resolved, so lookups return
    // null, the list of sets is empty and a change in the index run is not relayed.
    for (ZData::IDataMeasurement* measurement : {static_cast<ZData::IDataMeasurement*>(&index),
                                                 static_cast<ZData::IDataMeasurement*>(&bare)}) {
        ZDataAssociation unresolved(&mContainer);
        unresolved.mPassCollectionChanges = true;
        unresolved.SetMeasurement(measurement);
        EXPECT_EQ(unresolved.mMeasurement, measurement);
        EXPECT_EQ(unresolved.mActualMeasurement, nullptr);
        EXPECT_EQ(unresolved.GetDataSet(indexRun->GetSetID()), nullptr);
        EXPECT_EQ(unresolved.GetDataSet(mA->GetSetID()), nullptr);
        EXPECT_TRUE(unresolved.GetDataSetIDList(ZData::DataSetFilter::AllSets).isEmpty());
        // Its sets are not connected.
        AppendTimes(*indexRun, {0.0});
        EXPECT_TRUE(mContainer.Take().isEmpty());
    }
}

} // namespace
