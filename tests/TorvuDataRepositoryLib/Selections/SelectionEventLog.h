/*
 * Turns the events of a selection set or scope into short texts, so that a test can compare the
 * order of events as a list of strings. The constructor subscribes one handler for each event, the
 * handlers pass their arguments to a shared recorder, and taking the log hands out the texts
 * gathered since the last take.
 */
#pragma once

#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "Selections/ZSelectionSet.h"

#include <QStringList>

// The events of a selection set or scope as texts ("added", "updated",
// "activation", "removed"), with the last argument record.
template <class Sender>
class SelectionEventLog : public ZEventHandlerHost
{
public:
    explicit SelectionEventLog(Sender& sender)
    {
        using Self = SelectionEventLog<Sender>;
        sender.SelectionAddedEvent.Subscribe(
            ZTwoArgDelegate<Self, Self, Sender&, ZData::ZSelectionEventArgs&>(this, &Self::OnAdded));
        sender.SelectionUpdatedEvent.Subscribe(
            ZTwoArgDelegate<Self, Self, Sender&, ZData::ZSelectionUpdatedEventArgs&>(this, &Self::OnUpdated));
        sender.SelectionActivationChangedEvent.Subscribe(
            ZTwoArgDelegate<Self, Self, Sender&, ZData::ZSelectionEventArgs&>(this, &Self::OnActivation));
        sender.SelectionRemovedEvent.Subscribe(
            ZTwoArgDelegate<Self, Self, Sender&, ZData::ZSelectionEventArgs&>(this, &Self::OnRemoved));
    }
    // Empties only the texts. The last selections and result stay, so a test can take the log
    // first and look at them afterwards.
    QStringList Take()
    {
        QStringList taken = mLog;
        mLog.clear();
        return taken;
    }

    QStringList mLog;
    ZSelection mLastNew;
    ZSelection mLastOld;
    ZSelectionResult mLastResult;

private:
    void Record(const char* name, ZData::ZSelectionEventArgs& args)
    {
        mLog << QString::fromLatin1(name);
        mLastNew = args.mNewSelection;
        mLastOld = args.mOldSelection;
    }
    void OnAdded(Sender&, ZData::ZSelectionEventArgs& args) { Record("added", args); }
    // Only this event carries a result, so the other handlers leave mLastResult as it was.
    void OnUpdated(Sender&, ZData::ZSelectionUpdatedEventArgs& args)
    {
        Record("updated", args);
        mLastResult = args.mResult;
    }
    void OnActivation(Sender&, ZData::ZSelectionEventArgs& args) { Record("activation", args); }
    void OnRemoved(Sender&, ZData::ZSelectionEventArgs& args) { Record("removed", args); }
};
