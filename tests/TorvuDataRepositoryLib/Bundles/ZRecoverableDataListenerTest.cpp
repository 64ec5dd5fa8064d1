/*
 * Exercises ZRecoverableDataListener, which watches one data source in a chosen mode and tells its
 * owner when something lost comes back, is changed back or is gone for good. The recording owner
 * turns each call into a line of text; a test puts the listener into a mode, raises source events
 * directly or by deleting and recovering runs, and compares the lines. The owner also holds the
 * listener, so it can destroy it from inside a call. Deletion and change events carry a
 * recoverable or reversal flag, and much of the checking is about which flag value is answered and
 * which is passed over.
 */
#include "Sources/AxisFixture.h"

#include "Bundles/IRecoverableDataListenerOwner.h"
#include "Bundles/ZRecoverableDataListener.h"
#include "StubDataSource.h"

#include <QDomDocument>

#include <memory>

using Mode = ZRecoverableDataListener;

namespace {

// Writes down each call as "<name> <input index>" and, when asked, deletes
// the listener from inside the call as the bundle does.
class RecordingListenerOwner : public IRecoverableDataListenerOwner
{
public:
    QStringList calls;
    std::unique_ptr<ZRecoverableDataListener> listener;
    bool dropOnCall = false;

    // The input index is read before the reset, since l may be gone afterwards; the handlers below
    // therefore do nothing after Note. The pointer comparison makes sure that the listener being
    // dropped is the one that called.
    void Note(const QString& name, ZRecoverableDataListener& l)
    {
        calls << QString("%1 %2").arg(name).arg(l.mInputIndex);
        if (dropOnCall && listener.get() == &l)
            listener.reset();
    }
    void NotifyDataSetRecovered(ZRecoverableDataListener& l, ZData::ZDataSetUndeletedEventArgs&) override
    {
        Note("SetRecovered", l);
    }
    void NotifyRecoverableDataSetPermanentlyDeleted(ZRecoverableDataListener& l,
                                                    ZData::ZDataSetDeletedEventArgs&) override
    {
        Note("SetGone", l);
    }
    void NotifyDataSourceRecovered(ZRecoverableDataListener& l, ZData::ZDataSourceUndeletedEventArgs&) override
    {
        Note("SourceRecovered", l);
    }
    void NotifyRecoverableDataSourcePermanentlyDeleted(ZRecoverableDataListener& l,
                                                       ZData::ZDataSourceDeletedEventArgs&) override
    {
        Note("SourceGone", l);
    }
    void NotifyDataTypeChangeReversal(ZRecoverableDataListener& l, ZData::ZDataSourceTypeChangingArgs&) override
    {
        Note("TypeReversed", l);
    }
    void NotifyBaseUnitChangeReversal(ZRecoverableDataListener& l, ZData::ZUnitChangedEventArgs&) override
    {
        Note("UnitReversed", l);
    }
    // The source is gone for good in a mode that was not waiting for the source itself; in
    // source-recovery mode SourceGone is noted instead.
    void NotifyRecoverableDataListenerDataSourceDeleted(ZRecoverableDataListener& l,
                                                        ZData::ZDataSourceDeletedEventArgs&) override
    {
        Note("WatchedSourceGone", l);
    }
};

// A source that is no measurement.
class PlainSource : public StubDataSource<ZData::IDataSource>
{
public:
    ExperimentUID GetID() const override { return mID; }
    ExperimentUID mID = QUuid::createUuid();
};

// Gives a heap document whose root tag tells one saved state from another. The tests pass it to
// the listener and do not delete it themselves.
QDomDocument* State(const QString& tag)
{
    auto* document = new QDomDocument;
    document->appendChild(document->createElement(tag));
    return document;
}

// Raises the event alone; the source object stays alive, which lets a test send a recoverable and
// then a final deletion.
void RaiseSourceDeleted(ZData::IDataSource& source, bool recoverable)
{
    ZData::ZDataSourceDeletedEventArgs args(&source, recoverable);
    source.SourceDeletedEvent.Raise(source, args);
}

// Old and new type are equal here, as the tests turn on the reversal flag alone.
void RaiseTypeChanging(ZData::IDataSource& source, bool reversal)
{
    ZData::ZDataSourceTypeChangingArgs args(ZData::DataSourceType::Undefined, ZData::DataSourceType::Undefined,
                                            ZDataToken::EMPTY_TOKEN, reversal);
    source.DataSourceTypeChangingEvent.Raise(source, args);
}

void RaiseBaseUnitChanged(ZData::IDataSource& source, bool reversal)
{
    ZData::ZUnitChangedEventArgs args(1, 2, reversal);
    source.BaseUnitChangedEvent.Raise(source, args);
}

class RecoverableDataListenerTest : public AxisTest
{
protected:
    // The new listener is constructed before the old one is destroyed, and the owner then holds
    // the new one. A reference from an earlier Make is dangling after this.
    ZRecoverableDataListener& Make(unsigned int index)
    {
        mOwner.listener = std::make_unique<ZRecoverableDataListener>(&mOwner, index);
        return *mOwner.listener;
    }

    // Lives longer than a PlainSource declared in a test body, so in those tests the source is
    // destroyed before the listener, the order that the last test checks.
    RecordingListenerOwner mOwner;
};

TEST_F(RecoverableDataListenerTest, NewListenerWatchesNothing)
{
    ZRecoverableDataListener listener(&mOwner, 3);
    EXPECT_EQ(listener.mListenMode, Mode::None);
    EXPECT_EQ(listener.mInputIndex, 3u);
    EXPECT_EQ(listener.mDataSource, nullptr);
    EXPECT_EQ(listener.mDataSetID, ZData::NullSetID);
    EXPECT_EQ(listener.mSavedState, nullptr);
    EXPECT_EQ(listener.mUnit, ZData::UnitType::None);
    EXPECT_EQ(listener.GetSubscribedEventCount(), 0);
}

TEST_F(RecoverableDataListenerTest, DataSetRecoveryAnswersOnlyItsOwnSetAndOnlyFinalDeletions)
{
    SourceMeasurement* source = AddSource();
    ZDataSet* watched = source->AddRun(1);
    ZDataSet* other = source->AddRun(2);
    // The IDs are copied while the sets exist, because the test goes on using them after the
    // deletion.
    const ExperimentUID watchedID = watched->GetSetID();
    const ExperimentUID otherID = other->GetSetID();
    source->DeleteDataSet(watchedID, true);
    source->DeleteDataSet(otherID, true);
    Make(1).ListenForDataSetRecovery(source, watchedID, State("BundleInputSaveState"));
    EXPECT_EQ(mOwner.listener->mListenMode, Mode::DataSetRecovery);
    EXPECT_EQ(mOwner.listener->mDataSetID, watchedID);
    ASSERT_NE(mOwner.listener->mSavedState, nullptr);
    EXPECT_EQ(mOwner.listener->mSavedState->firstChildElement().tagName(), "BundleInputSaveState");

    // Three events that do not concern the wait: another set coming back, that set's final
    // deletion, and a deletion of the source that can still be undone.
    source->RecoverDataSet(otherID);
    source->DeleteDataSet(otherID, false);
    RaiseSourceDeleted(*source, true);
    EXPECT_TRUE(mOwner.calls.isEmpty());

    source->RecoverDataSet(watchedID);
    EXPECT_EQ(mOwner.calls, QStringList({"SetRecovered 1"}));
    // The listener stays subscribed after reporting a recovery. Deleting the set recoverably again
    // adds no call, while the final deletion does.
    source->DeleteDataSet(watchedID, true);
    EXPECT_EQ(mOwner.calls.size(), 1);
    source->DeleteDataSet(watchedID, false);
    EXPECT_EQ(mOwner.calls, QStringList({"SetRecovered 1", "SetGone 1"}));
}

// Waiting for a set needs a source that has sets. With a plain one the mode is set, but not even
// the source's deletion is watched: a final one brings no call.
TEST_F(RecoverableDataListenerTest, DataSetRecoveryOnASourceWithoutDataSetsSubscribesNothing)
{
    PlainSource source;
    Make(0).ListenForDataSetRecovery(&source, QUuid::createUuid(), State("BundleInputSaveState"));
    EXPECT_EQ(mOwner.listener->mListenMode, Mode::DataSetRecovery);
    EXPECT_EQ(mOwner.listener->GetSubscribedEventCount(), 0);
    RaiseSourceDeleted(source, false);
    EXPECT_TRUE(mOwner.calls.isEmpty());
}

// A final deletion of the watched source reports to the recovery handler in
// source-recovery mode and to the plain one in every other mode.
TEST_F(RecoverableDataListenerTest, FinalDeletionOfTheWatchedSourceIsReportedByMode)
{
    struct Case
    {
        ZRecoverableDataListener::ListenMode mode;
        const char* expected;
    };
    const Case cases[] = {{Mode::DataSetRecovery, "WatchedSourceGone 2"},
                          {Mode::DataSourceRecovery, "SourceGone 2"},
                          {Mode::DataTypeChangeReversal, "WatchedSourceGone 2"},
                          {Mode::BaseUnitChangeReversal, "WatchedSourceGone 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // Each case has a new source, and Make replaces the listener of the case before, so no
        // earlier subscription can add a call.
        SourceMeasurement* source = AddSource();
        mOwner.calls.clear();
        ZRecoverableDataListener& listener = Make(2);
        switch (c.mode) {
        case Mode::DataSetRecovery:
            listener.ListenForDataSetRecovery(source, QUuid::createUuid(), State("s"));
            break;
        case Mode::DataSourceRecovery:
            listener.ListenForDataSourceRecovery(source, QUuid::createUuid(), State("s"));
            break;
        case Mode::DataTypeChangeReversal:
            listener.ListenForDataTypeChangeReversal(source, State("s"));
            break;
        default:
            listener.ListenForBaseUnitChangeReversal(source, ZData::UnitType::Enum(7));
            break;
        }
        // A deletion that can be undone brings no call in any of the four modes.
        RaiseSourceDeleted(*source, true);
        EXPECT_TRUE(mOwner.calls.isEmpty());
        RaiseSourceDeleted(*source, false);
        EXPECT_EQ(mOwner.calls, QStringList({c.expected}));
    }
}

TEST_F(RecoverableDataListenerTest, SourceRecoveryAnswersTheUndeletion)
{
    SourceMeasurement* source = AddSource();
    const ExperimentUID setID = QUuid::createUuid();
    Make(4).ListenForDataSourceRecovery(source, setID, State("s"));
    EXPECT_EQ(mOwner.listener->mDataSetID, setID);
    ZData::ZDataSourceUndeletedEventArgs args(source);
    source->SourceUndeletedEvent.Raise(*source, args);
    EXPECT_EQ(mOwner.calls, QStringList({"SourceRecovered 4"}));
}

TEST_F(RecoverableDataListenerTest, TypeChangeListenerAnswersOnlyReversalsAndNotWhileSuspended)
{
    PlainSource source;
    Make(0).ListenForDataTypeChangeReversal(&source, State("s"));
    EXPECT_EQ(mOwner.listener->mDataSetID, ZData::NullSetID);
    RaiseTypeChanging(source, false);
    EXPECT_TRUE(mOwner.calls.isEmpty());

    // Suspending lets go of the reversal event and keeps the deletion event. A reversal raised
    // meanwhile is lost, not stored: the one call noted after RestoreListening is for the reversal
    // raised then.
    mOwner.listener->SuspendListening();
    EXPECT_TRUE(mOwner.listener->IsSuspended());
    RaiseTypeChanging(source, true);
    EXPECT_TRUE(mOwner.calls.isEmpty());
    // Still watching for the source's end while suspended.
    EXPECT_TRUE(mOwner.listener->IsSubscribedTo(&source.SourceDeletedEvent));

    mOwner.listener->RestoreListening();
    RaiseTypeChanging(source, true);
    EXPECT_EQ(mOwner.calls, QStringList({"TypeReversed 0"}));
}

TEST_F(RecoverableDataListenerTest, BaseUnitListenerKeepsTheUnitAndAnswersOnlyReversals)
{
    PlainSource source;
    Make(1).ListenForBaseUnitChangeReversal(&source, ZData::UnitType::Enum(12));
    EXPECT_EQ(mOwner.listener->mUnit, ZData::UnitType::Enum(12));
    EXPECT_EQ(mOwner.listener->mSavedState, nullptr);
    RaiseBaseUnitChanged(source, false);
    // Neither event counts: the one above is no reversal, and this one is a reversal of the type,
    // which this mode does not follow.
    RaiseTypeChanging(source, true);
    EXPECT_TRUE(mOwner.calls.isEmpty());
    mOwner.listener->SuspendListening();
    RaiseBaseUnitChanged(source, true);
    EXPECT_TRUE(mOwner.calls.isEmpty());
    mOwner.listener->RestoreListening();
    RaiseBaseUnitChanged(source, true);
    EXPECT_EQ(mOwner.calls, QStringList({"UnitReversed 1"}));
}

// Suspension takes effect in the two reversal modes. In source-recovery mode the call is ignored:
// IsSuspended() stays false and the undeletion still gets through.
TEST_F(RecoverableDataListenerTest, SuspendingARecoveryListenerChangesNothing)
{
    PlainSource source;
    Make(0).ListenForDataSourceRecovery(&source, ZData::NullSetID, State("s"));
    mOwner.listener->SuspendListening();
    EXPECT_FALSE(mOwner.listener->IsSuspended());
    ZData::ZDataSourceUndeletedEventArgs args(&source);
    source.SourceUndeletedEvent.Raise(source, args);
    EXPECT_EQ(mOwner.calls, QStringList({"SourceRecovered 0"}));
}

TEST_F(RecoverableDataListenerTest, ListeningAgainDropsTheFormerSubscriptionsAndState)
{
    PlainSource first;
    PlainSource second;
    ZRecoverableDataListener& listener = Make(0);
    // The second call replaces the first completely: the saved state and the deletion and type
    // subscriptions now belong to the second source, so a reversal on the first brings no call.
    listener.ListenForDataTypeChangeReversal(&first, State("first"));
    listener.ListenForDataTypeChangeReversal(&second, State("second"));
    EXPECT_EQ(listener.mSavedState->firstChildElement().tagName(), "second");
    EXPECT_FALSE(listener.IsSubscribedTo(&first.SourceDeletedEvent));
    EXPECT_FALSE(listener.IsSubscribedTo(&first.DataSourceTypeChangingEvent));
    RaiseTypeChanging(first, true);
    EXPECT_TRUE(mOwner.calls.isEmpty());
    RaiseTypeChanging(second, true);
    EXPECT_EQ(mOwner.calls, QStringList({"TypeReversed 0"}));

    // With no source the mode is set and nothing is watched.
    listener.ListenForDataSourceRecovery(nullptr, ZData::NullSetID, nullptr);
    EXPECT_EQ(listener.mListenMode, Mode::DataSourceRecovery);
    EXPECT_EQ(listener.GetSubscribedEventCount(), 0);
}

TEST_F(RecoverableDataListenerTest, DataTokenNamesTheAwaitedSetAndUnit)
{
    SourceMeasurement* source = AddSource();
    const ExperimentUID setID = QUuid::createUuid();
    ZRecoverableDataListener& listener = Make(0);
    EXPECT_EQ(listener.GetDataToken(ZData::UnitType::None), ZDataToken::EMPTY_TOKEN);
    listener.ListenForDataSetRecovery(source, setID, State("s"));
    ZDataToken token = listener.GetDataToken(ZData::UnitType::Enum(5));
    EXPECT_EQ(token.GetDataSourceID(), source->GetID());
    EXPECT_EQ(token.GetDataSetID(), setID);
    EXPECT_EQ(token.GetUnitOfMeasure(), ZData::UnitType::Enum(5));

    // Here the token takes the unit that the listener keeps, 9, and no set, whereas in
    // set-recovery mode above the unit came from the argument, 5.
    listener.ListenForBaseUnitChangeReversal(source, ZData::UnitType::Enum(9));
    token = listener.GetDataToken(ZData::UnitType::None);
    EXPECT_EQ(token.GetDataSetID(), ZData::NullSetID);
    EXPECT_EQ(token.GetUnitOfMeasure(), ZData::UnitType::Enum(9));
}

// The bundle deletes the listener from inside the listener's own event.
TEST_F(RecoverableDataListenerTest, OwnerMayDeleteTheListenerInsideItsEvent)
{
    SourceMeasurement* source = AddSource();
    ZDataSet* set = source->AddRun(1);
    const ExperimentUID id = set->GetSetID();
    source->DeleteDataSet(id, true);
    Make(0).ListenForDataSetRecovery(source, id, State("s"));
    // From here on a call destroys the listener while its own event handler is still on the stack.
    // Neither that handler nor the event being raised may touch the listener once the owner has
    // returned.
    mOwner.dropOnCall = true;
    source->RecoverDataSet(id);
    EXPECT_EQ(mOwner.listener, nullptr);
    EXPECT_EQ(mOwner.calls, QStringList({"SetRecovered 0"}));
    // Nothing of the listener is left in the source's events.
    source->DeleteDataSet(id, false);
    RaiseSourceDeleted(*source, false);
    EXPECT_EQ(mOwner.calls.size(), 1);
}

TEST_F(RecoverableDataListenerTest, SourceDestroyedFirstLeavesTheListenerHarmless)
{
    auto source = std::make_unique<PlainSource>();
    ZRecoverableDataListener& listener = Make(0);
    listener.ListenForDataTypeChangeReversal(source.get(), State("s"));
    EXPECT_GT(listener.GetSubscribedEventCount(), 0);
    // The subscription count drops to 0 when the source goes. The calls that follow must not reach
    // for the dead source: suspending and restoring have nothing left to act on, and the token is
    // empty, as for a listener that was never given a source.
    source.reset();
    EXPECT_EQ(listener.GetSubscribedEventCount(), 0);
    listener.SuspendListening();
    listener.RestoreListening();
    EXPECT_EQ(listener.GetDataToken(ZData::UnitType::None), ZDataToken::EMPTY_TOKEN);
    mOwner.listener.reset();
}

} // namespace
