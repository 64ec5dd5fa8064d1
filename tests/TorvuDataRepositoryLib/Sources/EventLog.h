/*
 * Turns raised events into something a test can compare, either a list of short texts or a plain
 * count. The classes subscribe in their constructors through delegates bound to themselves, so the
 * sender has to exist first and earlier events are not seen. In the logs each handler adds one
 * text to a shared list. A test acts, calls Take and compares the result with the texts it
 * expects.
 */
#pragma once

#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "Sources/IDataSource.h"

#include <QStringList>

// Events as short texts in arrival order; Take hands them over and starts afresh.
class EventTextLog : public ZEventHandlerHost
{
public:
    QStringList Take()
    {
        // The copy has to come before the clear. If nothing was raised since the last call the
        // list is empty, which lets a test show that a step was silent.
        QStringList taken = mLog;
        mLog.clear();
        return taken;
    }
    // Open to tests, so they can also look at the texts without clearing them.
    QStringList mLog;
};

// Counts how often one event is raised.
template <class Sender, class Args>
class EventCounter : public ZEventHandlerHost
{
public:
    explicit EventCounter(ZEvent<Sender&, Args&>& event)
    {
        event.Subscribe(ZTwoArgDelegate<EventCounter, EventCounter, Sender&, Args&>(this, &EventCounter::On));
    }
    int mCount = 0;

private:
    void On(Sender&, Args&) { ++mCount; }
};

// Records the events of one source as short texts in arrival order.
class SourceEventLog : public EventTextLog
{
public:
    // Subscribes one handler to each event under test. The Delegate alias fixes the host and
    // sender types, so only the argument type varies, and it has to match both the event and its
    // handler.
    explicit SourceEventLog(ZData::IDataSource& source)
    {
        using namespace ZData;
        source.NameChangedEvent.Subscribe(Delegate<ZNameChangedEventArgs>(this, &SourceEventLog::OnName));
        source.VisibilityChangedEvent.Subscribe(Delegate<ZVisibilityChangedEventArgs>(this, &SourceEventLog::OnVisible));
        source.BaseUnitChangedEvent.Subscribe(Delegate<ZUnitChangedEventArgs>(this, &SourceEventLog::OnBaseUnit));
        source.DefaultUnitChangedEvent.Subscribe(Delegate<ZUnitChangedEventArgs>(this, &SourceEventLog::OnDefaultUnit));
        source.DefaultNumberFormatterEvent.Subscribe(
            Delegate<ZNumberFormatterChangedEventArgs>(this, &SourceEventLog::OnFormatter));
        source.NamingConventionChangedEvent.Subscribe(
            Delegate<ZNamingConventionEventArgs>(this, &SourceEventLog::OnConvention));
        source.ShowUnitsChangedEvent.Subscribe(Delegate<ZMeasurementShowUnitsArgs>(this, &SourceEventLog::OnShowUnits));
        source.ShowMeasurementChangedEvent.Subscribe(
            Delegate<ZShowMeasurementSymbolArgs>(this, &SourceEventLog::OnShowSymbol));
        source.DefaultErrorChangedEvent.Subscribe(Delegate<ZErrorChangedEventArgs>(this, &SourceEventLog::OnError));
        source.SourceDeletedEvent.Subscribe(Delegate<ZDataSourceDeletedEventArgs>(this, &SourceEventLog::OnDeleted));
    }

private:
    template <class Args>
    using Delegate = ZTwoArgDelegate<SourceEventLog, SourceEventLog, ZData::IDataSource&, Args&>;

    void OnName(ZData::IDataSource&, ZData::ZNameChangedEventArgs& a)
    {
        // Both names go in with a single arg call, so a place marker inside the old name is not
        // filled by the new one. Renaming A to B with a mWhich of 0 gives "name 0 A>B".
        mLog << QString("name %1 %2>%3").arg(a.mWhich).arg(a.mOldName, a.mNewName);
    }
    void OnVisible(ZData::IDataSource&, ZData::ZVisibilityChangedEventArgs& a)
    {
        // The flags are written as numbers, so hiding a visible source gives "visible 1>0".
        mLog << QString("visible %1>%2").arg(a.mOldVisible).arg(a.mNewVisible);
    }
    void OnBaseUnit(ZData::IDataSource&, ZData::ZUnitChangedEventArgs& a)
    {
        mLog << QString("base %1>%2").arg(a.mOldUnit).arg(a.mNewUnit);
    }
    void OnDefaultUnit(ZData::IDataSource&, ZData::ZUnitChangedEventArgs& a)
    {
        mLog << QString("default %1>%2").arg(a.mOldUnit).arg(a.mNewUnit);
    }
    // The arguments are left out of the text, so a test sees that the formatter changed and when,
    // but not to what.
    void OnFormatter(ZData::IDataSource&, ZData::ZNumberFormatterChangedEventArgs&) { mLog << "formatter"; }
    void OnConvention(ZData::IDataSource&, ZData::ZNamingConventionEventArgs& a)
    {
        mLog << QString("convention %1>%2").arg(a.mOldConvention).arg(a.mNewConvention);
    }
    void OnShowUnits(ZData::IDataSource&, ZData::ZMeasurementShowUnitsArgs& a)
    {
        mLog << QString("units %1").arg(a.mShowUnits);
    }
    void OnShowSymbol(ZData::IDataSource&, ZData::ZShowMeasurementSymbolArgs& a)
    {
        mLog << QString("symbol %1").arg(a.mShowSymbol);
    }
    void OnError(ZData::IDataSource&, ZData::ZErrorChangedEventArgs&) { mLog << "error"; }
    void OnDeleted(ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs& a)
    {
        // Reads "deleted 1" when the source can be recovered and "deleted 0" when it cannot.
        mLog << QString("deleted %1").arg(a.mRecoverable);
    }
};
