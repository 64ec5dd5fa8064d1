/*
 * Turns what a data bundle announces into text a test can compare. The bundle base calls the
 * protected Raise hooks; most append one line to events, in the order they arrive, while progress
 * goes to a list of its own. Tests then query the lines by prefix with Count and Events. Two of
 * the hooks can also act back on the bundle: a data change can run a callback, and a chosen
 * progress event can throw to cancel the work.
 */
#pragma once

#include "Bundles/ZDataBundle.h"
#include "Bundles/ZDataInput.h"
#include "FakeBundle.h"

#include "Progress/ProgressCancelException.h"

#include <QList>
#include <QStringList>

#include <functional>

// A bundle kind that writes down every event the bundle base raises
// ("BundleDataChanged 0 9 9 1 4 0 0" and the like) and keeps the data-change
// and progress records; it also writes down the source replacements it is
// told and counts how many were destroyed. Its interface side is the fake
// bundle's; reach the bundle base through Base().
class FakeDataBundle : public ZDataBundle, public FakeBundle
{
public:
    // The owner goes straight to the bundle base; the default is a bundle without one.
    explicit FakeDataBundle(ZData::IDataBundleOwner* owner = nullptr) : ZDataBundle(owner) {}
    ~FakeDataBundle() override
    {
        // Done here and not left to the base destructor: in this body the Raise overrides are
        // still in force and the lists they write to still exist, whereas in the base destructor
        // calls would no longer reach them.
        _InitialDestructorCleanup();
        _RemoveAllDataInputs();
        ++sDestroyed;
    }

    ZDataBundle& Base() { return *this; }
    ZInterpolationController* GetInterpolationController() const { return mInterpolationController; }

    // Both bases take part in the identifier, so this settles that the bundle base's one counts.
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }
    void ReplaceDataSource(const ExperimentUID& oldID, const ExperimentUID& newID, bool flag) override
    {
        // Written down first, so the line is there whatever the base then does or raises. The flag
        // appears as 1 or 0 at the end.
        mReplacements << QString("%1 -> %2 %3").arg(oldID.toString(), newID.toString()).arg(flag);
        ZDataBundle::ReplaceDataSource(oldID, newID, flag);
    }
    // Converts to the interface through the fake bundle side, which is a different base subobject
    // from the one Base() returns.
    ZData::IDataBundle* GetDataBundleInterface() override { return this; }

    // Matches the start of the text only, so "InputDataSetChanged 1" also counts index 12. For
    // lines with more fields after the index, end the prefix with a space. An empty prefix counts
    // every line.
    int Count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& event : events)
            n += event.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QStringList Events(const QString& prefix) const
    {
        QStringList out;
        for (const QString& event : events)
            if (event.startsWith(prefix))
                out << event;
        return out;
    }

    // Shared by all bundles in the process and not reset here, so compare it with a value taken
    // beforehand.
    static inline int sDestroyed = 0;
    QStringList mReplacements;
    QStringList events;
    QList<ZData::ZBundleDataChangedEventArgs> dataChanges;
    QList<ZData::ZProgressEventArgs> progress;
    // Thrown from the progress handler at this progress event (counted from 1); 0 never.
    int cancelAtProgress = 0;
    // Reentrancy probes: called from inside the data-changed hook.
    std::function<void()> onDataChanged;

protected:
    void RaiseBundleDataChangedEvent(ZData::ZBundleDataChangedEventArgs& a) override
    {
        // In "BundleDataChanged 0 9 9 1 4 0 0" the first index is 0, the last 9, the aligned index
        // 9, the value action 1, the bundle action 4, the source action 0 and the flag 0.
        events << QString("BundleDataChanged %1 %2 %3 %4 %5 %6 %7")
                      .arg(a.mFirstIndex)
                      .arg(a.mLastIndex)
                      .arg(a.mAlignedIndex)
                      .arg(a.mValueAction)
                      .arg(a.mBundleAction)
                      .arg(a.mSourceAction)
                      .arg(a.mFlag);
        dataChanges << a;
        // Runs after both records are made, so the callback sees the current change. If it causes
        // another one, that line follows this one.
        if (onDataChanged)
            onDataChanged();
    }
    void RaiseAlignmentProgressChangedEvent(ZData::ZProgressEventArgs& a) override
    {
        // Added before the test below, so the list size is the number of the current event and the
        // cancelled one is kept too.
        progress << a;
        // With cancelAtProgress at 3, events 1 and 2 pass and the third throws. A fourth passes
        // again, since the size no longer equals 3. Clearing the list restarts the counting.
        if (cancelAtProgress > 0 && progress.size() == cancelAtProgress)
            throw ProgressCancelException();
    }
    void RaiseBaseUnitChangedEvent(ZDataInput&, ZData::ZInputUnitChangedEventArgs& a) override
    {
        // Old unit before new, both as numbers; the input itself is not recorded, only its index.
        events << QString("BaseUnitChanged %1 %2 %3").arg(a.mInputIndex).arg(a.mOldUnit).arg(a.mNewUnit);
    }
    void RaiseDefaultUnitChangedEvent(ZDataInput&, ZData::ZInputUnitChangedEventArgs& a) override
    {
        events << QString("DefaultUnitChanged %1 %2 %3").arg(a.mInputIndex).arg(a.mOldUnit).arg(a.mNewUnit);
    }
    void RaiseInputTrackedNewDataSetEvent(ZData::ZInputDataSetChangedEventArgs& a) override
    {
        events << QString("InputTrackedNewDataSet %1").arg(a.mInputIndex);
    }
    void RaiseInputDataSetDeletedEvent(ZData::ZInputDataSetDeletedEventArgs& a) override
    {
        // The second number tells whether the deletion can be undone: "InputDataSetDeleted 0 1" is
        // a recoverable one on input 0.
        events << QString("InputDataSetDeleted %1 %2").arg(a.mInputIndex).arg(a.mRecoverable);
    }
    void RaiseInputDataSetRecoveredEvent(ZData::ZInputDataSetChangedEventArgs& a) override
    {
        events << QString("InputDataSetRecovered %1").arg(a.mInputIndex);
    }
    void RaiseInputConnectedToDataSourceEvent(ZData::ZInputDataSourceChangedEventArgs& a) override
    {
        events << QString("InputConnectedToDataSource %1").arg(a.mInputIndex);
    }
    void RaiseInputDisconnectedFromDataSourceEvent(ZData::ZInputDataSourceChangedEventArgs& a) override
    {
        events << QString("InputDisconnectedFromDataSource %1").arg(a.mInputIndex);
    }
    void RaiseInputConnectedToDataSetEvent(ZData::ZInputDataSetChangedEventArgs& a) override
    {
        events << QString("InputConnectedToDataSet %1").arg(a.mInputIndex);
    }
    void RaiseInputDisconnectedFromDataSetEvent(ZData::ZInputDataSetChangedEventArgs& a) override
    {
        events << QString("InputDisconnectedFromDataSet %1").arg(a.mInputIndex);
    }
    void RaiseInputDataSourceDeletedEvent(ZData::ZInputDataSourceDeletedEventArgs& a) override
    {
        events << QString("InputDataSourceDeleted %1 %2").arg(a.mInputIndex).arg(a.mRecoverable);
    }
    void RaiseInputDataSourceRecoveredEvent(ZData::ZInputDataSourceChangedEventArgs& a) override
    {
        events << QString("InputDataSourceRecovered %1").arg(a.mInputIndex);
    }
    void RaiseInputDataSourceChangingEvent(ZData::ZInputDataSourceTypeChangingEventArgs& a) override
    {
        events << QString("InputDataSourceChanging %1").arg(a.mInputIndex);
    }
    void RaiseInputDataSourceChangedEvent(ZData::ZInputDataSourceChangedEventArgs& a) override
    {
        events << QString("InputDataSourceChanged %1").arg(a.mInputIndex);
    }
    void RaiseInputDataSourceReplacedEvent(ZData::ZInputDataSourceReplacedEventArgs& a) override
    {
        events << QString("InputDataSourceReplaced %1 %2").arg(a.mInputIndex).arg(a.mFlag);
    }
    void RaiseInputDataSetChangedEvent(ZData::ZInputDataSetChangedEventArgs& a) override
    {
        events << QString("InputDataSetChanged %1").arg(a.mInputIndex);
    }
    void RaiseStatisticsChanged(ZData::ZDataStatsEventArgs&) override { events << "StatisticsChanged"; }
    void RaiseInputNumberFormatterChangedEvent(ZData::ZInputNumberFormatterChangedEventArgs& a) override
    {
        events << QString("InputNumberFormatterChanged %1").arg(a.mInputIndex);
    }
    void RaiseInputAdapterChangedEvent(ZData::ZInputAdapterChangedEventArgs& a) override
    {
        // Of each token only the first parameter is written, the previous one before the applied
        // one, so a change in other parts of the token does not show in the line.
        events << QString("InputAdapterChanged %1 %2 %3 %4")
                      .arg(a.mInputIndex)
                      .arg(a.mAdapterType)
                      .arg(a.mPreviousToken.mParameter1.toString())
                      .arg(a.mAppliedToken.mParameter1.toString());
    }
    void RaiseErrorOptionsChangedEvent(ZData::ZErrorOptionsChangedEventArgs& a) override
    {
        events << QString("ErrorOptionsChanged %1").arg(a.mInputIndex);
    }
    // The selection lines carry no index or other detail, so tests can check their number and
    // order but not which selection was meant.
    void RaiseSelectionAddedEvent(ZData::ZSelectionEventArgs&) override { events << "SelectionAdded"; }
    void RaiseSelectionUpdatedEvent(ZData::ZSelectionUpdatedEventArgs&) override { events << "SelectionUpdated"; }
    void RaiseSelectionActivatedEvent(ZData::ZSelectionEventArgs&) override { events << "SelectionActivated"; }
    void RaiseSelectionDeactivatedEvent(ZData::ZSelectionEventArgs&) override { events << "SelectionDeactivated"; }
    void RaiseSelectionDeletedEvent(ZData::ZSelectionEventArgs&) override { events << "SelectionDeleted"; }
    void RaiseInterpolationCompletedEvent(ZData::ZInterpolatedValuesResultArgs&) override
    {
        events << "InterpolationCompleted";
    }
};
